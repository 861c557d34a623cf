#ifndef DIALOG_IMAGEEDITOR_H
#define DIALOG_IMAGEEDITOR_H

// The annotation editor: shows the page over an annotation scene with the
// drawing tools, colour, line width, text size and zoom below it, and renders
// the page with its annotations into a new image when the user confirms.

#include <QDialog>
#include <QImage>
#include <QSize>
#include <QString>

namespace Ui {
class Dialog_ImageEditor;
}
class GraphicsScene;
class QPushButton;

class Dialog_ImageEditor : public QDialog
{
    Q_OBJECT

public:
    // The zoom steps of the zoom buttons.
    static const int kScaleCount = 14;
    static const float m_scaled[kScaleCount];
    // The position after a fit at scale s: the first step strictly above s,
    // or kScaleCount when none is.
    static int scaleIndexAbove(float s);

    explicit Dialog_ImageEditor(QWidget* parent = nullptr);
    ~Dialog_ImageEditor() override;

    // The page to annotate; called once before the dialog runs.
    void setImage(const QImage& image);
    // The page with its annotations at the page's size and resolution, as
    // 24-bit RGB on a white ground; null before setImage.
    QImage exportImage() const;

    GraphicsScene* scene() const { return m_scene; }
    int scaleIndex() const { return m_scaleIndex; }
    bool fitMode() const { return m_fitMode; }

private slots:
    void on_btn_rect_clicked(bool checked);
    void on_btn_ellipse_clicked(bool checked);
    void on_btn_line_clicked(bool checked);
    void on_btn_text_clicked(bool checked);
    void on_btn_arrow_clicked(bool checked);
    void on_btn_pen_clicked(bool checked);
    void on_btn_color_clicked();
    void on_comboBox_lineWidth_currentIndexChanged(int index);
    void on_comboBox_textSize_currentIndexChanged(int index);
    void on_btn_undo_clicked();
    void on_btn_ok_clicked();
    void on_btn_cancel_clicked();
    void on_btn_zoomIn_clicked();
    void on_btn_zoomOut_clicked();
    void on_btn_zoom_clicked();
    void on_btn_fit_clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void chooseTool(QPushButton* button, int tool, bool checked);
    void applyScale(float scale);
    void updateZoomButtons();

    Ui::Dialog_ImageEditor* ui;
    GraphicsScene* m_scene;
    QSize m_imageSize{-1, -1};
    int m_dotsPerMeterX = 0;
    int m_dotsPerMeterY = 0;
    QString m_noResolution; // the page's directions without a resolution
    int m_scaleIndex = 7;
    bool m_fitMode = true;
};

#endif // DIALOG_IMAGEEDITOR_H
