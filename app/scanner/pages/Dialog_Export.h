#ifndef DIALOG_EXPORT_H
#define DIALOG_EXPORT_H

#include "custom_file_dlg.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class QButtonGroup;

namespace Ui {
class Dialog_Export;
}

// One file type offered for saving and exporting.
struct SupportFileType {
    QString ext;  // extension with its dot
    QString desc; // shown in the name filter
    int flags;    // 1 compression options, 2 several pages, 4 text recognition
};

// The seven file types in their fixed order: 0 JPG, 1 BMP, 2 PNG, 3 TIF,
// 4 PDF, 5 OFD, 6 GIF. A type's index is stored in config.ini.
constexpr int g_support_type_count = 7;
extern const SupportFileType g_support_type[g_support_type_count];

// Asks where, under which base name, in which file type and which pages of
// the page list are to be exported. Writes no page itself; after an accepted
// run the caller reads the getters and starts the export. Remembers the type,
// the page choice and the multi-page switch in config.ini section "export".
//
// Before it accepts, the dialog works out the names the export will write
// (one file, or the base name numbered from 001 per page) and asks once
// before replacing any that exist. While the pages are counted for those
// names (off the GUI thread) the dialog takes input: the choices the names
// come from stay as they are, and closing the dialog ends it with nothing
// accepted.
class Dialog_Export : public QDialog, public custom_file_dlg<Dialog_Export>
{
    Q_OBJECT

public:
    // pageCount: pages in the list; chosen: 0-based indexes of the selected
    // pages (any order, duplicates allowed).
    Dialog_Export(int pageCount, const std::vector<int>& chosen, QWidget* parent = nullptr);
    ~Dialog_Export() override;

    // Pages held by the list entries at the given 0-based indexes, one count
    // for each in order, for working out the numbered names before the
    // question about replacing files. Called once for all chosen entries, on
    // a thread of its own (it reads files, no widget). Without it, or for an
    // index it gives no count for, an entry counts as one page.
    using PageCounter = std::function<QList<int>(const std::vector<int>& indexes)>;
    void setPageCounter(PageCounter counter);

    // Valid after acceptance (empty before; getSaveExt follows the filter).
    QString getSavePath() const; // target folder, ending with a separator
    QString getSaveName() const; // base name without extension
    QString getSaveExt() const;  // ".jpg" .. ".gif"
    void getSaveIndexs(std::vector<int>& out) const; // ascending, no duplicates
    bool isSaveAsMultiPage() const;
    bool isOcr() const;

    // Save options as config.ini holds them at the moment of the call.
    int getJpegQuality() const;
    int getTiffCompressionBW() const;
    int getTiffCompression() const;
    int getTiffQuality() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_btn_option_clicked();
    void on_radio_nominatedPages_toggled(bool checked);
    void on_lineEdit_nominatePages_textChanged(const QString&);

private:
    // Connected in code (their names match no child).
    void on_dialog_accepted();
    void on_filterSelected(const QString& filterName);
    void on_file_dialog_textChanged(const QString& path) override;
    void on_file_dialog_returnPressed() override;

    bool is_support_file_type(const QString& ext) const;
    bool isNominatedPagesLegal(const QString& text) const;
    void makeSaveIndexs();
    void updateWarning();
    static QStringList exportTargets(const QString& name, const QString& ext, const PageCounter& counter,
                                     const std::vector<int>& indexes, bool multi);
    bool confirmReplace(const QStringList& existing);
    void setCounting(bool counting);
    void applyTypeRule();

    Ui::Dialog_Export* ui;
    int m_pageCount;
    std::vector<int> m_chosenIndexs;
    QString m_savePath;
    QString m_saveName;
    QString m_saveExt;
    std::vector<int> m_saveIndexs;
    int m_suffixIndex = 0;
    QButtonGroup* m_group = nullptr;
    PageCounter m_pageCounter;
    bool m_counting = false;
};

#endif // DIALOG_EXPORT_H
