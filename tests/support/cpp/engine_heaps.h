// What the web engine's allocator says it holds. With WebKitPasStatusReporter=2
// in its environment, each engine process writes a report of its heaps to its
// standard output every ten seconds: one heap per engine type, with its size
// and the bytes allocated. A test reads from these how many live objects of a
// type, documents say, the web process holds.
#pragma once
#include <cstddef>
#include <regex>
#include <string>

namespace quibel::testing {

inline constexpr const char* kEngineHeapReport = "WebKitPasStatusReporter";

struct EngineObjects {
    std::size_t reports = 0;  // the reports that have a heap of the type
    std::size_t newest = 0;   // how many objects the newest of them counts
};

// The objects of `type` (such as "WebCore::HTMLDocument") in the reports in
// `output`: only a process that made such an object reports its heap.
inline EngineObjects engine_objects(const std::string& output, const std::string& type) {
    const std::regex heap("bmalloc, Size = (\\d+), Alignment = \\d+, Type = " + type +
                          "\\n\\s+Total Summary: \\d+% Alloc: (\\d+)/");
    EngineObjects found;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), heap); it != std::sregex_iterator(); ++it) {
        const std::size_t size = std::stoul((*it)[1]);
        ++found.reports;
        found.newest = size ? std::stoul((*it)[2]) / size : 0;
    }
    return found;
}

}  // namespace quibel::testing
