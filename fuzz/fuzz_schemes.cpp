// libFuzzer harness for scanner.conf and the scheme store. The input is
// scanner.conf's text, a NUL, and the scheme file (the first byte's low bit
// says whether the rest is stored as it is or Base64-encoded first, so the
// JSON inside is reached directly). Every stored model is loaded, saved back
// and loaded again: whatever a save stores, the next load must read back
// (a document it refused would be kept aside as damaged).
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

#include "FuzzSandbox.h"
#include "config.h"

namespace {

void clearFolder(const std::string& folder)
{
    DIR* d = opendir(folder.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.'))
            std::remove((folder + e->d_name).c_str());
    closedir(d);
}

bool damagedKept(const std::string& folder)
{
    bool found = false;
    DIR* d = opendir(folder.c_str());
    while (d && !found)
        if (dirent* e = readdir(d))
            found = std::string(e->d_name).find(".damaged") != std::string::npos;
        else
            break;
    if (d)
        closedir(d);
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string folder = fuzzsandbox::configFolder();
    clearFolder(folder);
    const bool encode = data[0] & 1;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t nul = rest.find('\0');
    const std::string conf = rest.substr(0, nul);
    std::string schemes = nul == std::string::npos ? std::string() : rest.substr(nul + 1);
    if (encode)
        schemes = QByteArray::fromStdString(schemes).toBase64().toStdString();
    // The settings file may name another scheme file: only this folder's own.
    std::string confText = conf;
    if (confText.find("schemes") != std::string::npos)
        confText.clear();
    fuzzsandbox::writeFile(folder + "scanner.conf", reinterpret_cast<const uint8_t*>(confText.data()),
                           confText.size());
    fuzzsandbox::writeFile(folder + "scanner.schm", reinterpret_cast<const uint8_t*>(schemes.data()), schemes.size());

    std::vector<_dev_configs> all;
    {
        config store;
        store.load(QString());
        if (store.get_scanner_config_file().toStdString() != folder + "scanner.schm")
            std::abort();
        store.get_val("scanner", "schemes", "d");
        store.get_val("other", "value", "d");
        store.load_all_scanner_configs(all);
        if (all.size() > 4)
            all.resize(4);
        for (_dev_configs& cfg : all) {
            _dev_configs again;
            store.load_scanner_configs(QString::fromStdString(cfg.name), &again);
            store.save_scanner_configs(&cfg);
        }
    }
    const bool damagedBefore = damagedKept(folder);
    // A fresh store must take back what was saved: its own save keeps
    // nothing aside unless the file was damaged from the start.
    {
        config store;
        store.load(QString());
        std::vector<_dev_configs> back;
        store.load_all_scanner_configs(back);
        _dev_configs probe;
        probe.name = "fuzz";
        probe.schemes.push_back({"s", {{"分辨率", "int", "300", ""}}});
        store.save_scanner_configs(&probe);
    }
    if (!all.empty() && !damagedBefore && damagedKept(folder))
        std::abort();
    _user_gamma curve;
    config::load_custom_gamma((folder + "scanner.schm").c_str(), &curve);
    return 0;
}
