#ifndef ZTIMGTHUMB_H
#define ZTIMGTHUMB_H

// The page list: a self-drawn list of thumbnails, one per page file, in a
// row, a column or a grid, with a current item, a multiple selection, its own
// scroll bars, drag and drop, and a loader thread that decodes thumbnails so
// that the GUI thread only ever paints finished ones.

#include "ZtBase.h"
#include "ZtFileKey.h"
#include "ZtScrollBar.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <functional>
#include <vector>

class ZtImgThumb : public QWidget, public ZtScrollBarHost
{
    Q_OBJECT

public:
    struct ZtImgThumbItem {
        QString fileName;            // normalised path; the item's identity
        int width = 0;               // decoded size, 0 until decoded
        int height = 0;
        QImage* thumbnail = nullptr; // owned, null until decoded (or when the file did not decode)
        bool selected = false;
        // The file as the thumbnail was made from it (or found not to decode),
        // once the loader decoded it or a view first saw it.
        bool looked = false;
        ZtFileLook look;
    };

    enum ThumbRemoveFlag { ThumbRemoveFlag_KeepFile = 0, ThumbRemoveFlag_DeleteFile = 2 };

    enum ThumbType { ThumbType_Horizontal = 0, ThumbType_Vertical = 1, ThumbType_Grid = 2 };

    enum MouseStatus {
        MouseStatus_Null = 0,
        MouseStatus_HScroll = 1,
        MouseStatus_HScrollSlider = 2,
        MouseStatus_HScrollLeft = 3,
        MouseStatus_HScrollRight = 4,
        MouseStatus_VScroll = 5,
        MouseStatus_VScrollSlider = 6,
        MouseStatus_VScrollTop = 7,
        MouseStatus_VScrollBottom = 8,
        MouseStatus_NullScroll = 9
    };

    // The laid-out area in widget coordinates.
    struct ThumbRect {
        double left = 0, top = 0, right = 0, bottom = 0;
    };

    explicit ZtImgThumb(QWidget* parent = nullptr);
    ~ZtImgThumb() override;

    // Items, current item and selection.
    ZtResult getItemCount(int* count);
    ZtResult getItemFileName(int index, QString& fileName);
    ZtResult getCurrItem(int* index);
    ZtResult itemIsSelect(int index, bool* selected);
    int findIndex(const QString& fileName);
    ZtResult setCurrItem(int index);
    ZtResult resetCurrItem();
    ZtResult selectItem(int index, bool select);
    ZtResult insertItems(const QStringList& fileNames, int pos, bool moveToEnd);
    ZtResult addItems(const QStringList& fileNames);
    ZtResult addItem(const QString& fileName);
    ZtResult insertItem(const QString& fileName, int pos);
    ZtResult removeItems(const std::vector<int>& indexes, ThumbRemoveFlag flag);
    ZtResult removeItem(int index, ThumbRemoveFlag flag);
    ZtResult removeAllItems(ThumbRemoveFlag flag);
    ZtResult moveItems(const QStringList& fileNames, int pos);
    ZtResult moveItemsTo(const QStringList& fileNames, int index);
    ZtResult bookSort();

    // Loader queue and placeholder.
    ZtResult refreshItem(int index);
    ZtResult refreshItem(const QString& fileName);
    ZtResult refreshAllItems();
    ZtResult updateItem(int index, const QString& fileName);
    ZtResult setDefItemImage(const QImage* image);
    // A view read `fileName` as `look` says: the item's thumbnail follows
    // the file when the file changed since its thumbnail was made (replaced,
    // grown, no longer decoding, gone): it is decoded anew, first in the
    // queue, and a file that no longer decodes is drawn as one that never
    // did. Not refused while busy: the item stays as it is until then. 3
    // for a file that is not listed, else 0.
    ZtResult followFile(const QString& fileName, const ZtFileLook& look);
    // Thumbnails are queued or being decoded.
    bool isLoading() const;
    // The files of the items the list last painted in view (none before
    // its first paint); shownFilesChanged() tells when they change.
    QStringList shownFiles() const { return m_shownFiles; }
    // Ends the loader's work for a list whose window is going: the pages
    // being decoded stop (a PDF page's drawing ends at once), no other is
    // taken. The items stay, with the thumbnails they have.
    void stopLoading();
    // A thumbnail already made for `fileName` (of a page `width` x `height`,
    // for the cell size `size`): the next insert of that file takes it
    // instead of queueing the file for the loader, when the cell size still
    // matches. Kept for the next insert only.
    void provideThumbnail(const QString& fileName, const QImage& thumbnail, int width, int height, int size);
    static QImage* createItemImage(ZtImage image, int size);
    static QImage* createItemImage(const QImage* image, int size);

    // Layout.
    ZtResult setGapSize(int size);
    ZtResult setItemSize(int size);
    int itemSize() const { return m_itemSize; }
    ZtResult setItemTextHeight(int height);
    ZtResult setType(ThumbType type);
    ZtResult zoomIn();
    ZtResult zoomOut();
    void Show();

    // Geometry.
    static void calcShowSize(int wndWidth, int wndHeight, int gapSize, int scrollSize, int itemSize,
                             int itemTextHeight, ThumbType type, int itemCount, int& showWidth, int& showHeight,
                             bool& hScroll, bool& vScroll);
    static void recalcShowRect(int wndWidth, int wndHeight, int scrollSize, ThumbType type, bool hScroll,
                               bool vScroll, bool showThumb, ThumbRect& rect);
    QPoint getItemPos(int index);
    void locateItem(int index);
    void locateInsert(const QPoint& pt1, const QPoint& pt2);
    int getItemRow(int index);
    int getItemCol(int index);
    int getTotalRows();
    int getTotalCols();
    int getRowCount(int row);

    // Input helpers.
    int getItemIndex(const QPoint& pos, MouseStatus& status);
    int getInsertPos(const QPoint& pos, bool& valid, QPoint& pt1, QPoint& pt2);
    void reset();
    void notify_mouse_leave();

    // Scroll-bar sizes, looks, their setters and the part rectangles
    // (inclusive, widget coordinates) come from ZtScrollBarHost.
    void DrawScroll(QPainter& painter);

signals:
    void currItemChanged(int index);
    // The user pressed the item that was current already.
    void currItemPressedAgain(int index);
    // The items in view are others (queued after the paint that found it).
    void shownFilesChanged();
    void itemDoubleClicked(int index);
    void itemCountChanged(int count);
    void itemSelectingChanged();
    void contextMenuEvent(int index);
    void drop(const QObject* source, const QStringList& fileNames, int pos);
    void updateItem();

private slots:
    void on_updateItem();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    ZtResult zoomTo(int wanted);
    static void ThreadFunc(ZtThread thread, ZtPointer param);

    bool isBusy() const;
    int itemCount() const { return static_cast<int>(m_frontItems.size()); }
    std::vector<int> selectedIndexes() const;
    QPoint contentOffset() const;
    QRect itemRect(int index);
    void updateLayoutKeepPosition();
    void hoverRefresh();
    void finishStep(int index);
    void selectOnly(int index, bool& changed);
    void selectRange(int a, int b, bool& changed);
    void queueAllItems();
    void rebuildItemImage();
    void scrollAxis(bool horizontal, double distance);
    void startDrag();
    void startRubberBand(const QPoint& pos, bool& selChanged);
    void updateRubberBand(const QPoint& pos);
    void takeItem(int from, int to);
    // Runs `reorder` on the items, then restores the current, anchor and
    // selection by name, scrolls to shownItem() (-1: nowhere) and reports
    // what changed.
    ZtResult rearrange(const std::function<void()>& reorder, const std::function<int()>& shownItem);
    bool askYesNo(const QString& text);
    QStringList listedNames(const QStringList& fileNames);
    // Decodes `name` for a thumbnail of `size` (reduced where the format
    // allows); `width` and `height` receive the page's own size.
    static ZtImage loadThumbnailSource(const QString& name, int size, int* width, int* height);
    // A page's thumbnail made off the loader thread, and the page's own size.
    struct DecodedThumb {
        QString name;
        int width = 0;
        int height = 0;
        std::unique_ptr<QImage> thumbnail; // null: the file could not be decoded
        ZtFileLook look;                   // the file as it was before it was read
    };
    static DecodedThumb decodeThumbnail(const QString& name, int size);
    // A page being decoded, in the order the loader took them; `gone` is
    // set when its item leaves the list (or the list stops loading), which
    // ends a PDF page's drawing at once.
    struct Decoding {
        explicit Decoding(const QString& n) : name(n) {}
        const QString name;
        std::atomic<bool> gone{false};
    };
    // Marks the decodes of `name` (of every page when null) as no longer
    // wanted; under m_pendingLock.
    void dropDecoding(const QString& name);
    // Gives the item of the decoded page its thumbnail, or none when the
    // file did not decode (dropped when the item has gone, or the decode
    // was no longer `wanted`), and asks for a repaint.
    void storeThumbnail(DecodedThumb decoded, bool wanted);
    // Repaints if a thumbnail was stored since the last such repaint.
    void showStoredThumbnails();
    // Moves the pending files of the items in view to the front of the queue.
    void loadVisibleFirst(const QStringList& visible);
    ZtScrollBar::Geometry scrollGeometry() const override;
    bool scrollHostBusy() const override { return isBusy(); }
    bool scrollHostHasContent() const override { return !m_frontItems.empty(); }

    friend class TestThumbItems;
    friend class TestThumbLoader;
    friend class TestThumbLayout;
    friend class TestThumbInput;

    ZtLock m_itemsLock = nullptr;
    ZtLock m_pendingLock = nullptr;
    ZtLock m_itemSizeLock = nullptr;
    ZtEvent m_threadEvent = nullptr;
    int m_gapSize = 10;
    int m_itemSize = 120;
    int m_itemTextHeight = 20;
    QImage* m_defItemImage = nullptr;
    QImage* m_itemImage = nullptr;
    ThumbType m_type = ThumbType_Grid;
    bool m_mouseIn = false;
    int m_currItem = -1;
    int m_hotItem = -1;
    int m_pushItem = -1;
    int m_anchorItem = -1;
    std::atomic<bool> m_stopThread{false};
    std::atomic<bool> m_storedSinceRepaint{false}; // a thumbnail was stored since the last repaint
    // Stored thumbnails are shown at most once a frame.
    static constexpr qint64 kStoredRepaintMs = 16;
    QTimer m_storedRepaintTimer;
    QElapsedTimer m_lastStoredRepaint;
    ZtThread m_thread = nullptr;
    std::vector<ZtImgThumbItem*> m_frontItems;
    std::list<QString> m_pendingFiles;
    std::deque<std::shared_ptr<Decoding>> m_decoding; // under m_pendingLock, as the queue
    struct ProvidedThumbnail {
        QImage image;
        int width = 0;
        int height = 0;
        int size = 0;
    };
    std::map<QString, ProvidedThumbnail> m_provided; // GUI thread only
    QStringList m_shownFiles;                        // GUI thread only
    bool m_hScroll = false;
    bool m_vScroll = false;
    bool m_showThumb = false;
    ThumbRect m_thumbRect;
    MouseStatus m_moveStatus = MouseStatus_Null;
    MouseStatus m_pressStatus = MouseStatus_Null;
    QPoint m_pressPos{-1, -1};
    Qt::MouseButton m_pressButton = Qt::NoButton;
    Qt::KeyboardModifiers m_pressModifiers = Qt::NoModifier;
    int m_pressItem = -1;
    int m_operate = 0;
    QPoint m_operatePos{-1, -1};
    bool m_dragEnter = false;
    bool m_showInsert = false;
    QPoint m_insertPt1{0, 0};
    QPoint m_insertPt2{0, 0};
    int m_insertPos = -1;
    bool m_selecting = false;
    bool m_showSelectRect = false;
    QPoint m_selectStartPos;
    ZtRect m_selectRect{0, 0, 0, 0};
};

#endif // ZTIMGTHUMB_H
