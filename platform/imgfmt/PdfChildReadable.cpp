#include "PdfChildReadable.h"
#include "PdfChildProtocol.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <vector>

#include "ZtBase.h"

namespace ztimg {

using pdfchild::kMostFolderBytes;

namespace {

using Kind = PlaceKind;

// The most fonts granted one by one: each is a rule the drawing process
// sets as it starts, some 10 us each (a folder granted whole is one rule,
// whatever it holds).
constexpr size_t kMostFontsOneByOne = 2000;

// `path` as plain as a name can be made without the file system: no empty
// or "." part, no "/" at the end. Empty when it is not absolute or goes up
// a folder ("..": what it names depends on the links it passes).
std::string plain(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return std::string();
    std::string out;
    for (size_t at = 0; at < path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(at, end - at);
        if (part == "..")
            return std::string();
        if (!part.empty() && part != ".")
            out += "/" + part;
        at = end + 1;
    }
    return out.empty() ? "/" : out;
}

std::string realOf(const std::string& path)
{
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? std::string(real) : std::string();
}

// Whether `path` is `folder` or lies beneath it (both plain).
bool beneath(const std::string& path, const std::string& folder)
{
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || folder == "/" || path[folder.size()] == '/');
}

// A usual folder of a kind: `base` (the system's root, empty here, or the
// user's home or XDG folder) and the folder's name beneath it.
struct Usual {
    std::string base;
    std::string beneath;
};

std::string environmentFolder(const char* name)
{
    const char* v = getenv(name);
    const std::string p = v ? plain(v) : std::string();
    return p == "/" ? std::string() : p;
}

// The usual folders of `kind`, as fontconfig's own configuration and the
// desktop's folders name them.
std::vector<Usual> usualFolders(Kind kind)
{
    const std::string home = environmentFolder("HOME");
    std::vector<Usual> usual;
    // (A folder beneath the home is looked at for links from the home on,
    // whatever the desktop's variable names.)
    const auto user = [&](const char* xdg, const char* fallback, const char* name) {
        const std::string folder = environmentFolder(xdg);
        if (!folder.empty() && !home.empty() && beneath(folder, home) && folder != home)
            usual.push_back({home, folder.substr(home.size() + 1) + "/" + name});
        else if (!folder.empty())
            usual.push_back({folder, name});
        else if (!home.empty())
            usual.push_back({home, std::string(fallback) + "/" + name});
    };
    switch (kind) {
    case Kind::Fonts:
        for (const char* system : {"usr/share/fonts", "usr/local/share/fonts", "usr/share/X11/fonts",
                                   "usr/X11R6/lib/X11/fonts", "usr/lib/X11/fonts"})
            usual.push_back({std::string(), system});
        if (!home.empty())
            usual.push_back({home, ".fonts"});
        user("XDG_DATA_HOME", ".local/share", "fonts");
        break;
    case Kind::Cache:
        usual.push_back({std::string(), "var/cache/fontconfig"});
        if (!home.empty())
            usual.push_back({home, ".fontconfig"});
        user("XDG_CACHE_HOME", ".cache", "fontconfig");
        break;
    case Kind::Configuration:
        usual.push_back({std::string(), "etc/fonts"});
        usual.push_back({std::string(), "usr/share/fontconfig"});
        if (!home.empty())
            usual.push_back({home, ".fonts.conf.d"});
        user("XDG_CONFIG_HOME", ".config", "fontconfig");
        break;
    case Kind::Data: usual.push_back({std::string(), "usr/share/poppler"}); break;
    case Kind::System: break;
    }
    return usual;
}

// Whether the file `real` (its real path) is of `kind`: fontconfig's cache
// files by their names (<hash>-<machine>.cache-<version>), its
// configuration by its ending. A font is whatever fontconfig took as one
// (the caller names only those); poppler's data only in its folder.
bool ofKind(const std::string& real, Kind kind)
{
    const std::string name = real.substr(real.rfind('/') + 1);
    switch (kind) {
    case Kind::Fonts:
    case Kind::System: return true;
    case Kind::Cache: {
        const size_t cache = name.rfind(".cache-");
        if (name.size() < 34 || name[32] != '-' || cache == std::string::npos || cache + 7 == name.size())
            return false;
        for (size_t i = 0; i < 32; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(name[i])))
                return false;
        return name.find_first_not_of("0123456789", cache + 7) == std::string::npos;
    }
    case Kind::Configuration:
        return name.size() > 5 && name.compare(name.size() - 5, 5, ".conf") == 0;
    case Kind::Data: return false;
    }
    return false;
}

// The places drawing may read, as they are made: the one rule (place(),
// file()) for every place.
class Grants {
public:
    std::string paths;
    bool fontsLoadedFirst = false;

    bool anyWhole() const { return !m_whole.empty(); }

    // The one rule, for the place `named` (as whoever names it names it)
    // of `kind`: a usual folder of its kind that no link leads into is
    // granted whole (where it really is, the same path); any other folder
    // gives the files of its kind found there, each its own (a font
    // folder's come with the fonts, fontconfig's word); a file is granted
    // as its own where it is of its kind. A place that is not there gives
    // nothing.
    void place(const std::string& named, Kind kind)
    {
        const std::string p = plain(named);
        struct stat st {};
        if (p.empty() || stat(p.c_str(), &st) != 0)
            return;
        if (!S_ISDIR(st.st_mode)) {
            file(p, kind);
            return;
        }
        if (usualAndUnlinked(p, kind)) {
            const std::string real = realOf(p);
            if (!real.empty() && !inWhole(real)) {
                m_whole.push_back(real);
                add(real);
            }
            return;
        }
        // (A font folder's fonts come with the font set; fontconfig reads a
        // cache folder's files by their names, never lists it.)
        if (kind == Kind::Data || kind == Kind::Fonts)
            return;
        fontsLoadedFirst = fontsLoadedFirst || kind == Kind::Configuration;
        DIR* dir = opendir(p.c_str());
        if (!dir)
            return;
        std::vector<std::string> names;
        while (const dirent* e = readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        closedir(dir);
        for (const std::string& name : names) {
            struct stat entry {};
            // (A folder beneath is none of this folder's files.)
            const std::string path = (p == "/" ? "" : p) + "/" + name;
            if (stat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode))
                file(path, kind);
        }
    }

    // Every font fontconfig took, where its folder is not granted whole or
    // the font is itself a link: as its own file (the file it really is).
    // Where one lies in a folder not granted whole, the process cannot
    // list that folder: it loads fontconfig before its bounds.
    void fonts(FcConfig* config)
    {
        std::map<std::string, bool> covered; // (a folder looked up once)
        for (FcSetName which : {FcSetSystem, FcSetApplication}) {
            const FcFontSet* set = FcConfigGetFonts(config, which);
            for (int i = 0; set && i < set->nfont; ++i) {
                FcChar8* name = nullptr;
                if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &name) != FcResultMatch)
                    continue;
                const std::string font = plain(reinterpret_cast<const char*>(name));
                if (font.size() < 2)
                    continue;
                const std::string folder = font.substr(0, std::max<size_t>(font.rfind('/'), 1));
                auto at = covered.find(folder);
                if (at == covered.end()) {
                    const std::string real = realOf(folder);
                    at = covered.emplace(folder, !real.empty() && inWhole(real)).first;
                }
                struct stat st {};
                if (at->second && lstat(font.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
                    continue;
                if (file(font, Kind::Fonts) && !at->second)
                    fontsLoadedFirst = true;
            }
        }
        if (m_fontsCut > 0)
            ZtBase_WriteInfo(ZT_LOG_LEVEL_WARNING,
                             "PDF drawing: too many fonts lie outside the usual font folders or are reached "
                             "through links; %zu of them may be drawn, the rest (%zu) not",
                             kMostFontsOneByOne - m_fontsLeft, m_fontsCut);
    }

private:
    // Whether the folder `p` (plain) is one of `kind`'s usual folders or
    // lies beneath one, with no link on the way from its base: its real
    // path is its base's real path followed by the rest of its name. A
    // folder of the system's that the system's configuration names
    // elsewhere (a typesetting system's fonts, say) is as usual: one that
    // only the system can change, all the way down from the root, outside
    // the user's home, and reached through no link.
    static bool usualAndUnlinked(const std::string& p, Kind kind)
    {
        if (kind != Kind::System && system(p))
            return true;
        for (const Usual& u : usualFolders(kind)) {
            const std::string folder = u.base + "/" + u.beneath;
            if (!beneath(p, folder))
                continue;
            std::string base = u.base.empty() ? std::string() : realOf(u.base);
            if (!u.base.empty() && base.empty())
                continue;
            if (base == "/")
                base.clear();
            if (realOf(p) == base + p.substr(u.base.size()))
                return true;
        }
        return false;
    }

    static bool system(const std::string& p)
    {
        const std::string home = environmentFolder("HOME");
        if (!home.empty() && (beneath(p, home) || beneath(p, realOf(home))))
            return false;
        if (realOf(p) != p)
            return false;
        for (std::string at = p;;) {
            struct stat st {};
            if (lstat(at.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & S_IWOTH))
                return false;
            if (at == "/")
                return true;
            const size_t slash = at.rfind('/');
            at = slash == 0 ? std::string("/") : at.substr(0, slash);
        }
    }

    // Whether the real path `real` lies in a folder granted whole.
    bool inWhole(const std::string& real) const
    {
        for (const std::string& w : m_whole)
            if (beneath(real, w))
                return true;
        return false;
    }

    // One file of `kind`, granted as the file it really is: a regular file,
    // of its kind, not in a folder granted whole, and within what the list
    // holds (fonts: within their count, and all within half of the list,
    // whatever the paths' lengths). Whether it is granted on its own.
    bool file(const std::string& named, Kind kind)
    {
        const std::string real = realOf(named);
        struct stat st {};
        if (real.empty() || stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !ofKind(real, kind) ||
            inWhole(real))
            return false;
        if (m_files.count(real) != 0)
            return true;
        const bool room = paths.size() + real.size() + 1 <= kMostFolderBytes / 2;
        if (kind == Kind::Fonts && (m_fontsLeft == 0 || !room)) {
            ++m_fontsCut;
            return false;
        }
        if (!room)
            return false;
        if (kind == Kind::Fonts)
            --m_fontsLeft;
        m_files.insert(real);
        add(real);
        return true;
    }

    void add(const std::string& path)
    {
        paths += path;
        paths += '\0';
    }

    std::vector<std::string> m_whole; // folders granted whole (real paths)
    std::set<std::string> m_files;    // files granted one by one (real paths)
    size_t m_fontsLeft = kMostFontsOneByOne;
    size_t m_fontsCut = 0;
};

// What a place looked like: whether it is there, and its identity and
// times (a folder's change when a file is added, removed or renamed in it).
struct Look {
    bool there = false;
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};
    struct timespec changed {};

    static Look of(const std::string& path)
    {
        Look look;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) {
            look.there = true;
            look.device = st.st_dev;
            look.inode = st.st_ino;
            look.modified = st.st_mtim;
            look.changed = st.st_ctim;
        }
        return look;
    }
    bool operator==(const Look& o) const
    {
        return there == o.there && device == o.device && inode == o.inode &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

void forEach(FcStrList* list, const std::function<void(const std::string&)>& each)
{
    if (!list)
        return;
    while (const FcChar8* path = FcStrListNext(list))
        each(reinterpret_cast<const char*>(path));
    FcStrListDone(list);
}

// The places as they are now, and what to watch for a change: every font
// folder fontconfig names and its configuration's files and folders. Asked
// first of the program's own configuration (loaded already where the
// program draws text with fontconfig: nothing is read again); once a place
// changed, of a configuration of its own, loaded afresh with its fonts (the
// program's, which it may use meanwhile, is left as it is). Either way a
// font folder without a valid cache gets one.
std::shared_ptr<ReadablePlaces> build(std::vector<std::pair<std::string, Look>>* watched, bool again)
{
    // (A place watched before is looked at before fontconfig is asked: one
    // that changes while it is asked is seen changed at the next start.)
    std::map<std::string, Look> before;
    for (const auto& w : *watched)
        before[w.first] = Look::of(w.first);
    auto places = std::make_shared<ReadablePlaces>();
    Grants grants;
    std::vector<std::string> watch;
    FcConfig* config = nullptr;
    if (again)
        config = FcInitLoadConfigAndFonts();
    else if (FcInit())
        config = FcConfigReference(nullptr);
    if (config) {
        // Configuration first, then caches, the font folders and their
        // fonts (the fonts alone are bounded in number).
        for (const Usual& u : usualFolders(Kind::Configuration)) {
            grants.place(u.base + "/" + u.beneath, Kind::Configuration);
            watch.push_back(u.base + "/" + u.beneath);
        }
        forEach(FcConfigGetConfigFiles(config), [&](const std::string& file) {
            grants.place(file, Kind::Configuration);
            watch.push_back(file);
        });
        forEach(FcConfigGetCacheDirs(config), [&](const std::string& dir) { grants.place(dir, Kind::Cache); });
        forEach(FcConfigGetFontDirs(config), [&](const std::string& dir) {
            grants.place(dir, Kind::Fonts);
            watch.push_back(dir);
        });
        grants.fonts(config);
        FcConfigDestroy(config);
    }
    // poppler's data (the character maps of fonts not embedded); the C
    // library's: the local time zone, and whether the system makes huge
    // pages on request (its allocator asks).
    grants.place("/usr/share/poppler", Kind::Data);
    for (const char* file : {"/etc/localtime", "/sys/kernel/mm/transparent_hugepage/enabled"})
        grants.place(file, Kind::System);
    if (grants.paths.size() <= kMostFolderBytes) {
        places->paths = std::move(grants.paths);
        places->fontsLoadedFirst = grants.fontsLoadedFirst;
    }
    watched->clear();
    for (const std::string& path : watch) {
        const auto at = before.find(path);
        watched->emplace_back(path, at != before.end() ? at->second : Look::of(path));
    }
    return places;
}

} // namespace

std::vector<std::string> grantOfPlace(const std::string& named, PlaceKind kind, bool* whole)
{
    Grants grants;
    grants.place(named, kind);
    *whole = grants.anyWhole();
    std::vector<std::string> paths;
    for (size_t at = 0; at < grants.paths.size();) {
        const size_t end = grants.paths.find('\0', at);
        paths.push_back(grants.paths.substr(at, end - at));
        at = end + 1;
    }
    return paths;
}

std::shared_ptr<const ReadablePlaces> readableByDrawing()
{
    static std::mutex lock;
    static std::shared_ptr<const ReadablePlaces> places;
    static std::vector<std::pair<std::string, Look>> watched;
    std::lock_guard<std::mutex> guard(lock);
    bool changed = !places;
    for (size_t i = 0; i < watched.size() && !changed; ++i)
        changed = !(Look::of(watched[i].first) == watched[i].second);
    if (changed) {
        try {
            places = build(&watched, places != nullptr);
        } catch (...) {
            watched.clear();
            places = std::make_shared<ReadablePlaces>();
        }
    }
    return places;
}

} // namespace ztimg
