/*
 * Lets the user draw rectangles, ellipses, lines, arrows, pen strokes and text over a picture,
 * then get the result back as one image. setImage places the picture as a pixmap at the scene
 * origin and keeps its size, resolution and no-resolution text. The tool buttons and the colour,
 * width and text-size controls only set how the scene draws, and exportImage renders the scene
 * back into a white RGB888 image of the original size. Zoom steps through m_scaled or fits the
 * picture to the view, and the fit holds through resizes until another zoom button ends it.
 */
#include "Dialog_ImageEditor.h"

#include "GraphicsScene.h"
#include "ZtPrompt.h"
#include "ZtToolImage.h"
#include "ui_Dialog_ImageEditor.h"

#include <QColorDialog>
#include <QGraphicsPixmapItem>
#include <QPainter>
#include <QResizeEvent>

// The steps ascend with 1.0 at index 7, and scaleIndexAbove depends on that order.
const float Dialog_ImageEditor::m_scaled[kScaleCount] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.8f,
                                                         1.0f, 1.2f, 1.5f, 2.0f, 2.5f, 4.0f, 6.0f};

namespace {

// Entry i becomes the value of combo item i; items past a table's end get no value.
const int m_lineWidth[] = {1, 3, 5, 8};
const int m_textSize[] = {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

} // namespace

// Returns the first step strictly above s, or kScaleCount when there is none: 0.45 gives 4 (0.5),
// 1.0 gives 8 (1.2) and 7.0 gives 14.
int Dialog_ImageEditor::scaleIndexAbove(float s)
{
    for (int i = 0; i < kScaleCount; ++i)
        if (m_scaled[i] > s)
            return i;
    return kScaleCount;
}

Dialog_ImageEditor::Dialog_ImageEditor(QWidget* parent)
    : QDialog(parent), ui(new Ui::Dialog_ImageEditor), m_scene(new GraphicsScene(nullptr))
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    // Bounded by both the combo's items and the table's length.
    for (int i = 0; i < ui->comboBox_textSize->count() && i < int(std::size(m_textSize)); ++i)
        ui->comboBox_textSize->setItemData(i, m_textSize[i], Qt::UserRole);
    for (int i = 0; i < ui->comboBox_lineWidth->count() && i < int(std::size(m_lineWidth)); ++i)
        ui->comboBox_lineWidth->setItemData(i, m_lineWidth[i], Qt::UserRole);
    ui->graphicsView->setScene(m_scene);
    ui->btn_color->setStyleSheet(QStringLiteral("QPushButton{background-color:red;border:1px solid red;}"));
    // The box shows 12 points from the start: text takes that size too.
    m_scene->setTextSize(ui->comboBox_textSize->currentData(Qt::UserRole).toInt());
}

Dialog_ImageEditor::~Dialog_ImageEditor()
{
    // The view lets go of the scene before the parentless scene is deleted.
    ui->graphicsView->setScene(nullptr);
    delete m_scene;
    delete ui;
}

void Dialog_ImageEditor::setImage(const QImage& image)
{
    // Size, resolution and the no-resolution text are kept so exportImage can put them back on the
    // result.
    m_imageSize = image.size();
    m_dotsPerMeterX = image.dotsPerMeterX();
    m_dotsPerMeterY = image.dotsPerMeterY();
    m_noResolution = image.text(QString::fromLatin1(ZtToolImage::kNoResolutionKey));
    m_scene->addPixmap(QPixmap::fromImage(image))->setPos(0, 0);
    // A new picture starts fitted to the view.
    on_btn_fit_clicked();
}

QImage Dialog_ImageEditor::exportImage() const
{
    // With no picture set, the result is a null image.
    if (!m_imageSize.isValid() || m_imageSize.isEmpty())
        return QImage();
    // RGB888 has no alpha, so the drawn items are flattened onto the page.
    QImage out(m_imageSize, QImage::Format_RGB888);
    if (out.isNull())
        return out;
    out.setDotsPerMeterX(m_dotsPerMeterX);
    out.setDotsPerMeterY(m_dotsPerMeterY);
    if (!m_noResolution.isEmpty())
        out.setText(QString::fromLatin1(ZtToolImage::kNoResolutionKey), m_noResolution);
    // Transparent parts of the page (and a failed render) show white, not
    // whatever the new buffer held.
    out.fill(Qt::white);
    QPainter painter(&out);
    const QRectF page(QPointF(0, 0), QSizeF(m_imageSize));
    // The picture's rectangle of the scene is drawn 1:1 onto the whole output, so items reaching
    // past the picture are cut off.
    m_scene->render(&painter, page, page, Qt::IgnoreAspectRatio);
    painter.end();
    return out;
}

void Dialog_ImageEditor::chooseTool(QPushButton* button, int tool, bool checked)
{
    // Unchecking the active tool leaves no tool selected.
    if (!checked) {
        m_scene->setItemFlag(GraphicsScene::None);
        return;
    }
    m_scene->setItemFlag(tool);
    // Checking one tool unchecks the other five, so at most one stays checked.
    for (QPushButton* other : {ui->btn_rect, ui->btn_ellipse, ui->btn_line, ui->btn_pen, ui->btn_arrow, ui->btn_text})
        if (other != button)
            other->setChecked(false);
}

void Dialog_ImageEditor::on_btn_rect_clicked(bool checked)
{
    chooseTool(ui->btn_rect, GraphicsScene::Rect, checked);
}

void Dialog_ImageEditor::on_btn_ellipse_clicked(bool checked)
{
    chooseTool(ui->btn_ellipse, GraphicsScene::Ellipse, checked);
}

void Dialog_ImageEditor::on_btn_line_clicked(bool checked)
{
    chooseTool(ui->btn_line, GraphicsScene::Line, checked);
}

void Dialog_ImageEditor::on_btn_text_clicked(bool checked)
{
    chooseTool(ui->btn_text, GraphicsScene::Text, checked);
}

void Dialog_ImageEditor::on_btn_arrow_clicked(bool checked)
{
    chooseTool(ui->btn_arrow, GraphicsScene::Arrow, checked);
}

void Dialog_ImageEditor::on_btn_pen_clicked(bool checked)
{
    chooseTool(ui->btn_pen, GraphicsScene::Pen, checked);
}

void Dialog_ImageEditor::on_btn_color_clicked()
{
    QColorDialog dialog;
    if (ZtPrompt::execDialog(&dialog) != QDialog::Accepted)
        return;
    // Falls back to the dialog's current colour when no valid colour is reported as selected; the
    // button and the scene take the same colour.
    const QColor color = dialog.selectedColor().isValid() ? dialog.selectedColor() : dialog.currentColor();
    const QString name = color.name();
    ui->btn_color->setStyleSheet(QStringLiteral("QPushButton{background-color:%1;border:1px solid %2}").arg(name, name));
    m_scene->setColor(color);
}

void Dialog_ImageEditor::on_comboBox_lineWidth_currentIndexChanged(int index)
{
    m_scene->setLineWidth(ui->comboBox_lineWidth->itemData(index, Qt::UserRole).toInt());
}

void Dialog_ImageEditor::on_comboBox_textSize_currentIndexChanged(int index)
{
    m_scene->setTextSize(ui->comboBox_textSize->itemData(index, Qt::UserRole).toInt());
}

void Dialog_ImageEditor::on_btn_undo_clicked()
{
    m_scene->unDo();
}

void Dialog_ImageEditor::on_btn_ok_clicked()
{
    // Drawing mode ends before the dialog closes, whether accepted or not.
    m_scene->setItemFlag(GraphicsScene::None);
    accept();
}

void Dialog_ImageEditor::on_btn_cancel_clicked()
{
    m_scene->setItemFlag(GraphicsScene::None);
    reject();
}

void Dialog_ImageEditor::applyScale(float scale)
{
    ui->graphicsView->setTransform(QTransform::fromScale(scale, scale));
}

void Dialog_ImageEditor::updateZoomButtons()
{
    // Zoom in stays enabled while a step above remains; after a fit above 6.0 the index is 14, so
    // only zoom out is open and it goes to 6.0.
    ui->btn_zoomOut->setEnabled(m_scaleIndex > 0);
    ui->btn_zoomIn->setEnabled(m_scaleIndex <= kScaleCount - 2);
}

void Dialog_ImageEditor::on_btn_zoomIn_clicked()
{
    // Stepping ends fit mode, so a later resize no longer overrides the chosen step.
    if (m_scaleIndex >= kScaleCount - 1)
        return;
    ++m_scaleIndex;
    m_fitMode = false;
    applyScale(m_scaled[m_scaleIndex]);
    updateZoomButtons();
}

void Dialog_ImageEditor::on_btn_zoomOut_clicked()
{
    if (m_scaleIndex <= 0)
        return;
    --m_scaleIndex;
    m_fitMode = false;
    applyScale(m_scaled[m_scaleIndex]);
    updateZoomButtons();
}

void Dialog_ImageEditor::on_btn_zoom_clicked()
{
    m_fitMode = false;
    // An identity transform shows the picture at its own size and ends fit mode.
    ui->graphicsView->setTransform(QTransform());
}

void Dialog_ImageEditor::on_btn_fit_clicked()
{
    // Fit mode is kept even with no picture, so a later resize tries again.
    m_fitMode = true;
    if (m_imageSize.width() <= 0 || m_imageSize.height() <= 0)
        return;
    // Five pixels are kept as margin, and the smaller ratio keeps the whole picture in view; an
    // 805 by 605 view and a 1600 by 1200 picture give 0.5 both ways and index 5, so zoom in goes
    // to 0.8 and zoom out to 0.5.
    const float sx = float(ui->graphicsView->width() - 5) / float(m_imageSize.width());
    const float sy = float(ui->graphicsView->height() - 5) / float(m_imageSize.height());
    // A view under five pixels would give a scale of 0 or less, so 0.001 is the floor.
    const float s = qMax(qMin(sx, sy), 0.001f);
    applyScale(s);
    m_scaleIndex = scaleIndexAbove(s);
    updateZoomButtons();
}

void Dialog_ImageEditor::resizeEvent(QResizeEvent* event)
{
    // While fit mode is on, each resize refits before the base handler runs.
    if (m_fitMode)
        on_btn_fit_clicked();
    QDialog::resizeEvent(event);
}
