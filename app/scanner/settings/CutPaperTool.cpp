/*
 * Keeps the cutDialog drawing and the four number fields in step. The drawing's cutRect signals
 * write their values straight into the fields. Text the user types goes through typed(), which
 * checks it against the paper and the current area before moving the drawing. The resolution and
 * unit chosen here are passed on to the drawing. setPaperType resets the area to the whole paper,
 * so a saved area has to be set with setCutRect or setSizeInit(rect) after it.
 */
#include "CutPaperTool.h"
#include "ui_CutPaperTool.h"

#include <cmath>

CutPaperTool::CutPaperTool(QWidget* parent) : QDialog(parent), ui(new Ui::CutPaperTool)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    cutDialog* w = ui->widget;
    // Direct connections: each field is already rewritten by the time the drawing's signal
    // returns.
    connect(w, &cutDialog::cutRectX, this, &CutPaperTool::cutRectXSlot, Qt::DirectConnection);
    connect(w, &cutDialog::cutRectY, this, &CutPaperTool::cutRectYSlot, Qt::DirectConnection);
    connect(w, &cutDialog::cutRectWidth, this, &CutPaperTool::cutRectWidthSlot, Qt::DirectConnection);
    connect(w, &cutDialog::cutRectHeight, this, &CutPaperTool::cutRectHeightSlot, Qt::DirectConnection);
    connect(w, &cutDialog::lineEditEnable, this, &CutPaperTool::lineEditEnableSlot, Qt::DirectConnection);
    // Until setPaperType supplies a dpi, the drawing works at the default of 200.
    w->setDpiValue(m_resolution);
    w->setSizeType(SIZETYPE_MM);
    setSizeLabel();
    // The dialog's width follows the drawing's width plus 40. setPaperType does this again,
    // because a new paper changes the drawing's width.
    setFixedWidth(w->width() + 40);
}

CutPaperTool::~CutPaperTool() = default;

cutDialog* CutPaperTool::drawing() const
{
    return ui->widget;
}

void CutPaperTool::setPaperType(int dpi, const QString& paperName, const int& viewWidth)
{
    // Zero or a negative dpi keeps the former resolution, and the label and the drawing still
    // receive that old value.
    if (dpi > 0)
        m_resolution = dpi;
    ui->dpiLab->setText(QString::number(m_resolution));
    ui->widget->setDpiValue(m_resolution);
    m_paper = paperName;
    ui->paperLab->setText(paperName);
    ui->widget->setPaperSize(paperName, viewWidth);
    setSizeLabel();
    setFixedWidth(ui->widget->width() + 40);
    setSizeInit();
}

void CutPaperTool::setCutRect(QRectF& rect)
{
    const QPair<double, double> paper = ui->widget->getPaperPixelSize();
    double left = rect.x(), top = rect.y();
    double right = rect.x() + rect.width(), bottom = rect.y() + rect.height();
    // If any edge is NaN or infinite, all four edges become 0, and the test below then turns that
    // into the whole paper.
    const bool finite = std::isfinite(left) && std::isfinite(top) && std::isfinite(right) && std::isfinite(bottom);
    // Example: paper 1000 x 1400 px and rect (-50, 100, 300, 200) give left 0, top 100, right 250
    // and bottom 300, so the area is (0, 100, 250, 200). The start edges are bounded on both
    // sides; the far edges are bounded only from above.
    left = finite ? qBound(0.0, left, paper.first) : 0.0;
    top = finite ? qBound(0.0, top, paper.second) : 0.0;
    right = finite ? qMin(right, paper.first) : 0.0;
    bottom = finite ? qMin(bottom, paper.second) : 0.0;
    if (!(right > left && bottom > top)) {
        // Nothing of it lies on the paper (or it is inverted): the whole
        // paper is the area the user starts from.
        left = top = 0.0;
        right = paper.first;
        bottom = paper.second;
    }
    QRectF area(left, top, right - left, bottom - top);
    ui->widget->setCutRectPixel(area);
    // Dividing pixels by this per-millimetre factor gives the millimetre values written into the
    // fields.
    const double perMm = m_resolution * cutDialog::kMmToInch;
    ui->startXEdt->setText(QString::number(area.x() / perMm));
    ui->startYEdt->setText(QString::number(area.y() / perMm));
    ui->rectWidth->setText(QString::number(area.width() / perMm));
    ui->rectHeight->setText(QString::number(area.height() / perMm));
}

QRectF CutPaperTool::getCutRectPixel() const
{
    return ui->widget->getCutRectPixel();
}

void CutPaperTool::setSizeInit()
{
    cutDialog* w = ui->widget;
    const QPair<double, double> paper = w->getPaperSize();
    w->setCutRectStartX(0);
    w->setCutRectStartY(0);
    w->setCutRectWidth(paper.first);
    w->setCutRectHeight(paper.second);
    ui->startXEdt->setText(QStringLiteral("0"));
    ui->startYEdt->setText(QStringLiteral("0"));
    // Width and height are truncated to whole numbers here, so 215.9 shows as 215.
    ui->rectWidth->setText(QString::number(int(paper.first)));
    ui->rectHeight->setText(QString::number(int(paper.second)));
}

void CutPaperTool::setSizeInit(QRectF& rect)
{
    setSizeInit();
    // A rect whose values are all 0 stands for no saved area and leaves the whole paper in place.
    if (rect.x() != 0 || rect.y() != 0 || rect.width() != 0 || rect.height() != 0)
        setCutRect(rect);
}

void CutPaperTool::setSizeLabel()
{
    const QPair<double, double> paper = ui->widget->getPaperSize();
    QString w, h;
    if (ui->comboBox_2->currentIndex() == SIZETYPE_INCH) {
        w = QString::number(paper.first, 'f', 2);
        h = QString::number(paper.second, 'f', 2);
    } else {
        // The 0.001 lifts a size that falls just under a whole number, such as 296.9996, up to 297
        // before int() truncates it.
        w = QString::number(int(paper.first + 0.001));
        h = QString::number(int(paper.second + 0.001));
    }
    ui->sizeLabel->setText(QStringLiteral("(") + w + QStringLiteral(" * ") + h + QStringLiteral(")"));
}

// ------------------------------------------------------------------ slots

void CutPaperTool::cutRectXSlot(double x)
{
    ui->startXEdt->setText(QString::number(x));
}

void CutPaperTool::cutRectYSlot(double y)
{
    ui->startYEdt->setText(QString::number(y));
}

void CutPaperTool::cutRectWidthSlot(double w)
{
    ui->rectWidth->setText(QString::number(w));
}

void CutPaperTool::cutRectHeightSlot(double h)
{
    ui->rectHeight->setText(QString::number(h));
}

void CutPaperTool::lineEditEnableSlot(bool b)
{
    // The drawing decides when the four fields may be typed into.
    for (QLineEdit* edit : {ui->startXEdt, ui->startYEdt, ui->rectWidth, ui->rectHeight})
        edit->setEnabled(b);
}

void CutPaperTool::typed(Field field, const QString& text)
{
    cutDialog* w = ui->widget;
    bool ok = false;
    // Text that does not parse, including an empty field, counts as 0. For Left and Top that moves
    // the edge to the paper edge; for Width and Height it is refused below.
    double v = text.toDouble(&ok);
    if (!ok)
        v = 0.0;
    if (!std::isfinite(v))
        return;
    const QPair<double, double> start = w->getCutRectStartPos();
    const QPair<double, double> size = w->getCutRectSize();
    const QPair<double, double> paper = w->getPaperSize();
    // Each field has its own upper limit: an edge may not pass the opposite edge, and a size may
    // not run past the paper from the current start. Example: with start x at 10 on a paper 210
    // wide, the width may be at most 200; typing 250 is ignored and the area stays as it was.
    double upper = 0.0;
    switch (field) {
    case Field::Left: upper = w->getCutRectRight(); break;
    case Field::Top: upper = w->getCutRectBottom(); break;
    case Field::Width: upper = paper.first - start.first; break;
    case Field::Height: upper = paper.second - start.second; break;
    }
    if (v > upper)
        return;
    // In pixels only whole numbers count: "12.5" fails toInt and becomes 0, which Width and Height
    // then refuse.
    if (m_unit == SIZETYPE_PIXEL) {
        const int whole = text.toInt(&ok);
        v = ok ? whole : 0;
    }
    // The area starts on the paper and keeps a size: an edge typed onto or
    // past the opposite one, a negative start or an empty size is ignored
    // like a value past the paper.
    switch (field) {
    case Field::Left:
        if (v < 0 || v >= start.first + size.first)
            return;
        w->setCutRectStartX(v);
        break;
    case Field::Top:
        if (v < 0 || v >= start.second + size.second)
            return;
        w->setCutRectStartY(v);
        break;
    case Field::Width:
        if (v <= 0)
            return;
        w->setCutRectWidth(v);
        break;
    case Field::Height:
        if (v <= 0)
            return;
        w->setCutRectHeight(v);
        break;
    }
}

void CutPaperTool::on_startXEdt_textEdited(const QString& text)
{
    typed(Field::Left, text);
}

void CutPaperTool::on_startYEdt_textEdited(const QString& text)
{
    typed(Field::Top, text);
}

void CutPaperTool::on_rectWidth_textEdited(const QString& text)
{
    typed(Field::Width, text);
}

void CutPaperTool::on_rectHeight_textEdited(const QString& text)
{
    typed(Field::Height, text);
}

void CutPaperTool::on_comboBox_2_currentIndexChanged(int index)
{
    static const char* const units[] = {"mm", "in", "px"};
    // Indexes 0, 1 and 2 are cast straight to SIZETYPE, so the combo box must keep the order mm,
    // inch, pixel. An index of -1 from a cleared box changes no unit but still repaints.
    if (index >= 0 && index <= 2) {
        const QString unit = QString::fromLatin1(units[index]);
        for (QLabel* label : {ui->xLabel, ui->yLabel, ui->wLabel, ui->hLabel})
            label->setText(unit);
        m_unit = static_cast<SIZETYPE>(index);
        ui->widget->setSizeType(m_unit);
    }
    update();
    setSizeLabel();
    ui->widget->refreshView();
}

void CutPaperTool::on_pbtn_init_clicked()
{
    setSizeInit();
}

void CutPaperTool::on_buttonBox_accepted()
{
    accept();
}

void CutPaperTool::on_buttonBox_rejected()
{
    reject();
}
