// What the PDF drawing process may read besides its document: fontconfig's
// font, cache and configuration places, poppler's data and a few of the
// system's files. The library hands the list to each process it starts
// (sendBounds, PdfChildFilter.h); the process holds itself to it with
// Landlock.
//
// One rule decides for every place, whoever names it (fontconfig's font
// folders and the folders it found beneath them, its cache folders, its
// configuration files and folders, a <dir>, <cachedir> or <include> of the
// user's own configuration, the system's folders): a folder is granted
// whole only where it is a usual folder of its kind (the system's, or the
// user's ~/.fonts, ~/.local/share/fonts, ~/.cache/fontconfig, ~/.fontconfig,
// ~/.config/fontconfig and the like, or a folder beneath one; a folder
// outside the home that only the system can change) and no link leads into
// it from the system's root or the user's home. Any other
// folder, and any folder reached through a link, gives only the files of
// its kind found there, each as its own file: the fonts fontconfig took
// there, fontconfig's cache files, its .conf files. A file named for a kind
// is granted as the file it really is, where it is of that kind.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ztimg {

// What a place is named for: its kind decides which of its files drawing
// may read where it is not granted whole.
enum class PlaceKind { Fonts, Cache, Configuration, Data, System };

struct ReadablePlaces {
    // Paths, each ended by a NUL: a folder with what lies beneath it, or a
    // file.
    std::string paths;
    // Some folder is given file by file: the process loads fontconfig (its
    // configuration and caches, with a folder changed since scanned again)
    // before it holds itself to the list, as it could not list that folder
    // afterwards.
    bool fontsLoadedFirst = false;
};

// Library side: the places for the next drawing process, asked of
// fontconfig in the library's process. Asking writes the cache of a font
// folder that has none, or whose folder changed, so that no drawing process
// scans it again. Made again when a font folder fontconfig names (a linked
// one: where the link leads) or one of its configuration files changed
// since (a font added to a folder given file by file, a file saved into a
// linked folder): each process gets the places as they are when it starts.
// Never null (empty paths where nothing can be asked); may be called from
// any thread.
std::shared_ptr<const ReadablePlaces> readableByDrawing();

// The one rule's grant to the place `named` of `kind`, alone, as the
// environment now names the usual folders: the real paths it gives (a
// folder whole: the folder itself; otherwise the files of its kind there),
// `whole` telling which. A font folder not granted whole gives no file
// here: its fonts are fontconfig's word, given with the font set. For the
// library's tests.
std::vector<std::string> grantOfPlace(const std::string& named, PlaceKind kind, bool* whole);

} // namespace ztimg
