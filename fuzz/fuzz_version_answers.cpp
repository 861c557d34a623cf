// libFuzzer harness for the version service's JSON answers: the first byte
// chooses the request whose answer the rest is (settings, version list,
// upload, any other), read as the client reads it after the transfer.
#include <cstdlib>
#include <string>
#include <vector>

#include "ZtVersionImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0: {
        ZtServerConfig config{7, 7, 7};
        ztversion::ReadServerConfigAnswer(answer, config);
        break;
    }
    case 1: {
        std::vector<ztversion::VersionEntry> list;
        ztversion::ReadVersionListAnswer(answer, list);
        for (const auto& entry : list)
            ztversion::CompareVersion(entry.version, "1.2.3.4");
        break;
    }
    case 2: {
        std::string url;
        ztversion::ReadUploadAnswer(answer, url);
        break;
    }
    default: ztversion::ReadPlainAnswer(answer); break;
    }
    return 0;
}
