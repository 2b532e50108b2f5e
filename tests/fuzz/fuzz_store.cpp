// The store's reader: the fuzzer's bytes are a segment file left by an
// earlier run, found in the store folder at the next start.
//
// Whatever the bytes, the store opens, gives back messages in rising id
// order, reads them back the same at the next start, and once they are all
// acknowledged nothing comes back.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <QString>

#include "fuzz_check.h"
#include "fuzz_files.h"
#include "store.h"

namespace {

std::vector<StoredMessage> drain(Store& s) {
    std::vector<StoredMessage> out;
    StoredMessage m;
    std::uint64_t after = 0;
    while (s.next(after, &m)) {
        FUZZ_CHECK(m.id > after);
        out.push_back(m);
        after = m.id;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string dir = fuzz::ScratchPath("store");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    fuzz::WriteFile(dir + "/0000000000000001.seg", data, size);
    const QString folder = QString::fromStdString(dir);

    std::vector<StoredMessage> first;
    {
        Store s;
        QString err;
        FUZZ_CHECK(s.open(folder, 1 << 20, &err));
        first = drain(s);
        FUZZ_CHECK(s.kept() == std::int64_t(first.size()));
    }
    Store s;
    QString err;
    FUZZ_CHECK(s.open(folder, 1 << 20, &err));
    const std::vector<StoredMessage> again = drain(s);
    FUZZ_CHECK(again.size() == first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        FUZZ_CHECK(again[i].id == first[i].id && again[i].topic == first[i].topic &&
                   again[i].payload == first[i].payload && again[i].retain == first[i].retain);
    for (const StoredMessage& m : again) s.acknowledge(m.id);
    FUZZ_CHECK(s.kept() == 0);
    const std::uint64_t id = s.append("t", "after", false);
    FUZZ_CHECK(id > (again.empty() ? 0 : again.back().id));
    s.acknowledge(id);
    s.close();
    FUZZ_CHECK(s.open(folder, 1 << 20, &err));
    FUZZ_CHECK(drain(s).empty());
    FUZZ_CHECK(s.dropped() == 0);
    return 0;
}
