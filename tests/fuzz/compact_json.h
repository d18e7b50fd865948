// A record's compact JSON, as the settings document writes it: the form the
// fuzz targets read back to check that a record survives its own writer.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quibel::fuzzing {

template <class Record>
std::string compact(const Record& record) {
    nlohmann::ordered_json out;
    to_json(out, record);
    return out.dump();
}

}  // namespace quibel::fuzzing
