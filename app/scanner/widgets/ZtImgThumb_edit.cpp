// The thumbnail list's editing: inserting, removing and moving items, and the
// question asked before a listed file is moved.

#include "ZtImgThumb.h"
#include "ZtImgThumb_p.h"

#include "ZtPrompt.h"
#include "ZtUIGlobal.h"

#include "ZtImgFmt.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

// ------------------------------------------------------------ inserting

ZtResult ZtImgThumb::insertItems(const QStringList& fileNames, int pos, bool moveToEnd)
{
    // Returns 3 before touching anything when `pos` is outside 0..count (count itself appends) or
    // the list of names is empty.
    if (pos < 0 || pos > itemCount())
        return 3;
    if (fileNames.isEmpty())
        return 3;

    // Each name is normalised with getStdFileName, and kept only when it names an existing file,
    // is not already a candidate, and has a format type that ZtImgFmt recognises from the name;
    // the candidates keep the order of `fileNames`.
    QStringList candidates;
    bool anyListed = false;
    for (const QString& name : fileNames) {
        const QString n = getStdFileName(name);
        if (n.isEmpty() || !QFileInfo(n).isFile())
            continue;
        if (candidates.contains(n))
            continue;
        uint32_t type = 0;
        ZtImgFmt_GetImgFmtTypeFromFileName(getStdString(n).c_str(), &type);
        if (type == 0)
            continue;
        // Remembers whether any candidate is already an item, which decides below whether the user
        // is asked to move it.
        if (!anyListed && findIndex(n) != -1)
            anyListed = true;
        candidates.append(n);
    }
    // Nothing usable was passed (missing files, duplicates of each other or unknown formats), so
    // the user is told and no item changes.
    if (candidates.isEmpty()) {
        ZtPrompt::information(this, tr("tips"), tr("unsupported file format"));
        return 3;
    }

    bool move = false;
    if (anyListed) {
        // A single listed file inserted at its own index or just after it would land where it
        // already is, so the user is only told, and `move` stays false.
        const bool one = candidates.size() == 1;
        const int i = one ? findIndex(candidates.first()) : -1;
        if (one && (pos == i || pos == i + 1)) {
            ZtPrompt::information(this, tr("tips"), tr("file have been loaded"));
        } else {
            QString text;
            if (one)
                text = moveToEnd ? tr("file have been loaded, do you want to move to end?")
                                 : tr("file have been loaded, do you want to move to specified location?");
            else
                text = moveToEnd ? tr("some files have been loaded, do you want to move to end?")
                                 : tr("some files have been loaded, do you want to move to specified location?");
            // With several files the question covers all of them: one answer moves or leaves every
            // candidate that is already listed.
            move = askYesNo(text);
        }
    }

    // The old current item, selection and count are kept so that the signals at the end fire only
    // for what really changed; the selection is then cleared so that only the inserted, moved or
    // found files end up selected.
    reset();
    const int oldCount = itemCount();
    const int oldCurr = m_currItem;
    const QString oldCurrName = m_currItem >= 0 ? m_frontItems[m_currItem]->fileName : QString();
    const std::vector<int> oldSelection = selectedIndexes();
    for (ZtImgThumbItem* item : m_frontItems)
        item->selected = false;

    // `j` is the next slot to fill and `p` the start of the block; `j != p` afterwards means at
    // least one item was inserted or moved.
    int j = pos, p = pos;
    for (const QString& c : candidates) {
        const int i = findIndex(c);
        if (i == -1) {
            ZtImgThumbItem* item = new ZtImgThumbItem;
            item->fileName = c;
            item->selected = true;
            // A thumbnail given by provideThumbnail is used only when it was made for the current
            // cell size; otherwise the file is queued for the loader.
            const auto provided = m_provided.find(c);
            const bool made = provided != m_provided.end() && provided->second.size == m_itemSize;
            if (made) {
                item->thumbnail = new QImage(provided->second.image);
                item->width = provided->second.width;
                item->height = provided->second.height;
            }
            {
                // Every change of m_frontItems in this file is made while holding m_itemsLock.
                LockHolder hold(m_itemsLock);
                if (j >= itemCount())
                    m_frontItems.push_back(item);
                else
                    m_frontItems.insert(m_frontItems.begin() + j, item);
            }
            // The file is appended to the loader's queue and m_threadEvent is set once the file is
            // queued.
            if (!made) {
                {
                    LockHolder hold(m_pendingLock);
                    m_pendingFiles.push_back(c);
                }
                ZtBase_SetEvent(m_threadEvent);
            }
            ++j;
        } else if (move) {
            m_frontItems[i]->selected = true;
            // Taking item `i` out from before `j` shifts the target down by one. Example: pos 5
            // and the file at 2 give j = 4 and p = 4, takeItem(2, 4), then j = 5, so j != p still
            // reports one moved item.
            if (i < j) {
                if (j == p)
                    --p;
                --j;
            }
            takeItem(i, j);
            ++j;
        } else {
            // A listed file the user chose not to move is selected and made current in place, and
            // scrolled into view; when several are found, the last one wins.
            m_frontItems[i]->selected = true;
            m_currItem = i;
            m_anchorItem = i;
            if (m_showThumb) {
                locateItem(i);
                recalcShowRect(width(), height(), m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb,
                               m_thumbRect);
            }
        }
    }

    // The last item inserted or moved becomes current and anchor, and the shown area is recomputed
    // for the new count before scrolling to it.
    if (j != p) {
        m_currItem = j - 1;
        m_anchorItem = j - 1;
        int showWidth = 0, showHeight = 0;
        calcShowSize(width(), height(), m_gapSize, m_scrollSize, m_itemSize, m_itemTextHeight, m_type, itemCount(),
                     showWidth, showHeight, m_hScroll, m_vScroll);
        m_showThumb = showWidth > 0 && showHeight > 0;
        m_thumbRect.right = m_thumbRect.left + showWidth;
        m_thumbRect.bottom = m_thumbRect.top + showHeight;
        if (m_showThumb) {
            locateItem(j - 1);
            recalcShowRect(width(), height(), m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb, m_thumbRect);
        }
    }

    hoverRefresh();
    Show();

    // Provided thumbnails last for a single insert, whether or not they were used.
    m_provided.clear();
    if (itemCount() != oldCount)
        emit itemCountChanged(itemCount());
    // The index alone is not enough: an insert before the current item can leave a different item
    // at the same index, so the file name is compared too.
    const QString newCurrName = m_currItem >= 0 ? m_frontItems[m_currItem]->fileName : QString();
    if (m_currItem != oldCurr || newCurrName != oldCurrName)
        emit currItemChanged(m_currItem);
    if (selectedIndexes() != oldSelection)
        emit itemSelectingChanged();
    return 0;
}

bool ZtImgThumb::askYesNo(const QString& text)
{
    // When ZtPrompt has an answerer installed, the question goes through it instead of a modal
    // box.
    if (ZtPrompt::hasAnswerer())
        return ZtPrompt::question(this, tr("Question"), text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    // A box closed in any way other than pressing Yes counts as no.
    QMessageBox box(QMessageBox::Question, tr("Question"), text, QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText); // the text may hold file names
    box.button(QMessageBox::Yes)->setText(tr("yes"));
    box.button(QMessageBox::No)->setText(tr("no"));
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

ZtResult ZtImgThumb::addItems(const QStringList& fileNames)
{
    // Appends at the end; `moveToEnd` only changes the wording of the move question.
    return insertItems(fileNames, itemCount(), true);
}

ZtResult ZtImgThumb::addItem(const QString& fileName)
{
    return addItems(QStringList() << fileName);
}

ZtResult ZtImgThumb::insertItem(const QString& fileName, int pos)
{
    // A single insert uses the "specified location" wording of the question.
    return insertItems(QStringList() << fileName, pos, false);
}

// ------------------------------------------------------------ removing

ZtResult ZtImgThumb::removeItems(const std::vector<int>& indexes, ThumbRemoveFlag flag)
{
    // Returns 1 while busy, and 3 if any index is out of range, before anything is removed;
    // repeated indexes are removed only once.
    if (isBusy())
        return 1;
    if (indexes.empty())
        return 3;
    std::vector<int> kept;
    for (int d : indexes) {
        if (d < 0 || d >= itemCount())
            return 3;
        if (std::find(kept.begin(), kept.end(), d) == kept.end())
            kept.push_back(d);
    }

    bool selChanged = false, currChanged = false;
    // Indexes are removed in the order given, each one counted in the list as it was before any
    // removal; the loop below shifts the ones still to come.
    for (size_t k = 0; k < kept.size(); ++k) {
        const int d = kept[k];
        ZtImgThumbItem* item = m_frontItems[d];
        if (item->selected)
            selChanged = true;
        {
            // The file leaves the loader's queue and any decode of it is marked gone, so no
            // thumbnail comes back for an item that no longer exists.
            LockHolder hold(m_pendingLock);
            auto it = std::find(m_pendingFiles.begin(), m_pendingFiles.end(), item->fileName);
            if (it != m_pendingFiles.end())
                m_pendingFiles.erase(it);
            dropDecoding(item->fileName);
        }
        // With ThumbRemoveFlag_DeleteFile the file on disk is deleted as well.
        if (flag == ThumbRemoveFlag_DeleteFile)
            QFile::remove(item->fileName);
        {
            LockHolder hold(m_itemsLock);
            m_frontItems.erase(m_frontItems.begin() + d);
        }
        delete item->thumbnail;
        delete item;
        // The current item is cleared when it is removed; when it only moves down, its index still
        // changes, so currItemChanged is emitted for that too.
        if (m_currItem == d) {
            m_currItem = -1;
            currChanged = true;
        } else if (m_currItem > d) {
            --m_currItem;
            currChanged = true;
        }
        if (m_anchorItem == d)
            m_anchorItem = -1;
        else if (m_anchorItem > d)
            --m_anchorItem;
        // Example: removing {2, 5} turns the 5 into 4 once item 2 is gone, so the same item is
        // removed.
        for (size_t r = k + 1; r < kept.size(); ++r)
            if (kept[r] > d)
                --kept[r];
    }

    updateLayoutKeepPosition();
    hoverRefresh();
    Show();
    // The count signal is emitted even though the count always drops here.
    emit itemCountChanged(itemCount());
    if (currChanged)
        emit currItemChanged(m_currItem);
    if (selChanged)
        emit itemSelectingChanged();
    return 0;
}

ZtResult ZtImgThumb::removeItem(int index, ThumbRemoveFlag flag)
{
    return removeItems(std::vector<int>{index}, flag);
}

ZtResult ZtImgThumb::removeAllItems(ThumbRemoveFlag flag)
{
    // An empty list returns 0 and emits nothing.
    if (m_frontItems.empty())
        return 0;
    reset();
    {
        // The queue is emptied and every decode is marked gone (null name) before any item is
        // deleted.
        LockHolder hold(m_pendingLock);
        m_pendingFiles.clear();
        dropDecoding(QString());
    }
    bool selChanged = false;
    while (!m_frontItems.empty()) {
        ZtImgThumbItem* item = m_frontItems.front();
        if (item->selected)
            selChanged = true;
        if (flag == ThumbRemoveFlag_DeleteFile)
            QFile::remove(item->fileName);
        {
            LockHolder hold(m_itemsLock);
            m_frontItems.erase(m_frontItems.begin());
        }
        delete item->thumbnail;
        delete item;
    }
    // With no items left, the scroll bars, the shown area and the current and anchor items are all
    // reset.
    const bool hadCurr = m_currItem != -1;
    m_currItem = -1;
    m_anchorItem = -1;
    m_hScroll = m_vScroll = m_showThumb = false;
    m_thumbRect = ThumbRect();
    hoverRefresh();
    Show();
    emit itemCountChanged(0);
    if (hadCurr)
        emit currItemChanged(-1);
    if (selChanged)
        emit itemSelectingChanged();
    return 0;
}

// ------------------------------------------------------------ moving

QStringList ZtImgThumb::listedNames(const QStringList& fileNames)
{
    // The names, normalised, each kept once, and only those already listed, in the order given.
    QStringList kept;
    for (const QString& name : fileNames) {
        const QString n = getStdFileName(name);
        if (n.isEmpty() || kept.contains(n) || findIndex(n) == -1)
            continue;
        kept.append(n);
    }
    return kept;
}

ZtResult ZtImgThumb::moveItems(const QStringList& fileNames, int pos)
{
    if (pos < 0 || pos > itemCount())
        return 3;
    if (fileNames.isEmpty())
        return 3;
    const QStringList kept = listedNames(fileNames);
    if (kept.isEmpty())
        return 3;

    // The items move one after another; each lands right after the one placed before it, and the
    // view follows the current item.
    return rearrange(
        [&] {
            for (const QString& n : kept) {
                const int i = findIndex(n);
                // When the item sits before `pos`, taking it out moves the target down by one.
                // Example: A B C D with A moved to 3 gives t = 2, then B C A D, and pos becomes 3.
                const int t = i < pos ? pos - 1 : pos;
                takeItem(i, t);
                pos = t + 1;
            }
        },
        [this] { return m_currItem; });
}

ZtResult ZtImgThumb::rearrange(const std::function<void()>& reorder, const std::function<int()>& shownItem)
{
    // The current, anchor and selected items are kept by file name, since
    // their indexes change.
    reset();
    const QString currName = m_currItem >= 0 ? m_frontItems[m_currItem]->fileName : QString();
    const QString anchorName = m_anchorItem >= 0 ? m_frontItems[m_anchorItem]->fileName : QString();
    const int oldCurr = m_currItem;
    const std::vector<int> oldSelection = selectedIndexes();

    // The items keep their `selected` flags as they move, so the selection follows them; only the
    // current and anchor items are looked up again by name.
    reorder();

    m_currItem = currName.isEmpty() ? -1 : findIndex(currName);
    m_anchorItem = anchorName.isEmpty() ? -1 : findIndex(anchorName);
    // The index to scroll to is read after the reorder, so a callback that returns m_currItem gets
    // its new position.
    const int shown = shownItem();
    if (shown != -1 && m_showThumb) {
        locateItem(shown);
        recalcShowRect(width(), height(), m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb, m_thumbRect);
    }
    hoverRefresh();
    Show();
    // Signals are emitted only for index changes; the order alone moving emits nothing else.
    if (m_currItem != oldCurr)
        emit currItemChanged(m_currItem);
    if (selectedIndexes() != oldSelection)
        emit itemSelectingChanged();
    return 0;
}

ZtResult ZtImgThumb::moveItemsTo(const QStringList& fileNames, int index)
{
    if (index < 0 || index >= itemCount())
        return 3;
    if (fileNames.isEmpty())
        return 3;
    const QStringList kept = listedNames(fileNames);
    if (kept.isEmpty())
        return 3;

    return rearrange(
        [&] {
            // All the named items are taken out first, then inserted as one block, in the order of
            // `kept`, at `index` in the list that remains. Example: A B C D E with [B] to 3 gives
            // A C D E, then A C D B E.
            LockHolder hold(m_itemsLock);
            std::vector<ZtImgThumbItem*> moving;
            for (const QString& n : kept) {
                const int i = findIndex(n);
                moving.push_back(m_frontItems[i]);
                m_frontItems.erase(m_frontItems.begin() + i);
            }
            // When `index` is at or past the shortened list's end, the block is appended.
            if (index < itemCount())
                m_frontItems.insert(m_frontItems.begin() + index, moving.begin(), moving.end());
            else
                m_frontItems.insert(m_frontItems.end(), moving.begin(), moving.end());
        },
        [index] { return index; });
}

ZtResult ZtImgThumb::bookSort()
{
    if (isBusy())
        return 1;
    const int n = itemCount();
    const int oldCurr = m_currItem;
    // Maps an old index to its new one: even k goes to k/2 and odd k to n - (k + 1)/2; 0 and -1
    // stay as they are. Example: n = 5 gives the order 0 2 4 3 1, so old 3 stays at 3 and old 1
    // goes to 4.
    auto map = [n](int k) {
        if (k <= 0)
            return k;
        return (k % 2 == 0) ? k / 2 : n - (k + 1) / 2;
    };
    m_currItem = map(m_currItem);
    m_anchorItem = map(m_anchorItem);
    {
        LockHolder hold(m_itemsLock);
        std::vector<ZtImgThumbItem*> sorted;
        sorted.reserve(n);
        // Even indexes first, in order, then odd ones from the highest down: n - 1 when n is even,
        // n - 2 when it is odd.
        for (int k = 0; k < n; k += 2)
            sorted.push_back(m_frontItems[k]);
        for (int k = (n % 2 == 0) ? n - 1 : n - 2; k >= 1; k -= 2)
            sorted.push_back(m_frontItems[k]);
        m_frontItems.swap(sorted);
    }
    // The selection flags go with their items, so only the current item is followed and reported.
    if (m_currItem != -1 && m_showThumb) {
        locateItem(m_currItem);
        recalcShowRect(width(), height(), m_scrollSize, m_type, m_hScroll, m_vScroll, m_showThumb, m_thumbRect);
    }
    hoverRefresh();
    Show();
    if (m_currItem != oldCurr)
        emit currItemChanged(m_currItem);
    return 0;
}
