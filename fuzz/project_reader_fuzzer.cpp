// libFuzzer target for the project document reader. Any input must either be
// refused with an OrvaneError or read into a project whose document, written
// and read again, gives the same bytes.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "domain/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const orvane::Project p = orvane::read_project_text(bytes);
        const std::string first = orvane::project_file_text(p);
        const std::string second = orvane::project_file_text(orvane::read_project_text(first));
        if (first != second)
            std::abort();
    } catch (const orvane::OrvaneError&) {
        // A refused file is a correct answer.
    }
    return 0;
}
