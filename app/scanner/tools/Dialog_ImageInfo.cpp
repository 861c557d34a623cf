#include "Dialog_ImageInfo.h"

#include "ui_Dialog_ImageInfo.h"

#include <QHeaderView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTreeWidgetItem>

namespace {

// A tree measures its rows without their column's width, so wrapped text
// would get one line; this delegate measures a value at its column's width.
class WrappingDelegate : public QStyledItemDelegate
{
public:
    explicit WrappingDelegate(QTreeView* tree) : QStyledItemDelegate(tree), m_tree(tree) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem measured = option;
        measured.rect = QRect(0, 0, m_tree->columnWidth(index.column()), 1 << 16);
        return QStyledItemDelegate::sizeHint(measured, index);
    }

private:
    QTreeView* m_tree;
};

} // namespace

Dialog_ImageInfo::Dialog_ImageInfo(const QStringList& fileKeys, const QStringList& fileValues,
                                   const QStringList& imageKeys, const QStringList& imageValues, QWidget* parent)
    : QDialog(parent), ui(new Ui_Dialog_ImageInfo), m_fileKeys(fileKeys), m_fileValues(fileValues),
      m_imageKeys(imageKeys), m_imageValues(imageValues)
{
    ui->setupUi(this);
    resize(600, 400);
    ui->treeWidget->setColumnCount(2);
    // Names take what they need; values get the rest and wrap there (a long
    // path breaks after its separators), so nothing is cut off.
    ui->treeWidget->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    ui->treeWidget->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    ui->treeWidget->setAlternatingRowColors(true);
    if (QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok))
        ok->setText(tr("ok"));

    auto* fileGroup = new QTreeWidgetItem(ui->treeWidget, QStringList{tr("File")});
    auto* imageGroup = new QTreeWidgetItem(ui->treeWidget, QStringList{tr("Image")});

    m_fileValues = makeList(m_fileKeys, m_fileValues);
    for (int i = 0; i < m_fileKeys.size(); ++i) {
        auto* item = new QTreeWidgetItem(fileGroup, QStringList{m_fileKeys[i], wrappable(m_fileValues[i])});
        // File names and paths are outside text: a tip would render their
        // markup, so it is always rich text with them escaped.
        item->setToolTip(1, Qt::convertFromPlainText(m_fileValues[i]));
    }
    m_imageValues = makeList(m_imageKeys, m_imageValues);
    for (int i = 0; i < m_imageKeys.size(); ++i)
        new QTreeWidgetItem(imageGroup, QStringList{m_imageKeys[i], m_imageValues[i]});

    ui->treeWidget->expandAll();
    // Row heights follow the value column's width, so a wrapped value gets
    // the lines it needs.
    QTreeWidget* tree = ui->treeWidget;
    tree->setItemDelegateForColumn(1, new WrappingDelegate(tree));
    connect(tree->header(), &QHeaderView::sectionResized, tree, [tree] { tree->doItemsLayout(); });
}

Dialog_ImageInfo::~Dialog_ImageInfo()
{
    delete ui;
}

QString Dialog_ImageInfo::wrappable(QString text)
{
    text.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    return text;
}

QStringList Dialog_ImageInfo::makeList(const QStringList& keys, QStringList values)
{
    while (values.size() > keys.size())
        values.removeLast();
    while (values.size() < keys.size())
        values.append(tr("None"));
    return values;
}

QString Dialog_ImageInfo::fileSizeText(qint64 bytes)
{
    static const char* const units[] = {"B", "KB", "MB", "GB"};
    double size = static_cast<double>(bytes);
    int unit = 0;
    while (size > 1024.0 && unit < 3) {
        size /= 1024.0;
        ++unit;
    }
    // Grouped by hand: the separator is always ",", whatever the locale.
    QString digits = QString::number(bytes < 0 ? -bytes : bytes);
    for (int at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    if (bytes < 0)
        digits.prepend(QLatin1Char('-'));
    return QStringLiteral("%1 %2 (%3)").arg(size, 0, 'f', 2).arg(QLatin1String(units[unit])).arg(digits);
}

QString Dialog_ImageInfo::printSizeText(uint32_t width, uint32_t height, uint32_t xDpi, uint32_t yDpi)
{
    const double cmW = xDpi ? width * 2.54 / xDpi : 0.0;
    const double cmH = yDpi ? height * 2.54 / yDpi : 0.0;
    return QStringLiteral("%1 x %2 cm, %3 x %4 inches")
        .arg(cmW, 0, 'f', 2)
        .arg(cmH, 0, 'f', 2)
        .arg(cmW / 2.54, 0, 'f', 2)
        .arg(cmH / 2.54, 0, 'f', 2);
}

int Dialog_ImageInfo::depthOf(uint32_t type)
{
    switch (type) {
    case 1:
        return 1;
    case 2:
        return 8;
    case 3:
    case 4:
        return 24;
    case 5:
    case 6:
        return 32;
    default:
        return 1;
    }
}

QString Dialog_ImageInfo::colorModelOf(int depth)
{
    if (depth == 1)
        return tr("Mono");
    if (depth == 8)
        return tr("Gray");
    return tr("Color");
}
