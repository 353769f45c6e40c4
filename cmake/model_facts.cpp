// Run by CMake when it configures the project (cmake/ModelFacts.cmake): prints, as CMake
// commands, the facts of protocol/radio_models.hpp that the manual pages, the package, the
// desktop entry and the user unit restate, so that they come from the one table.

#include "protocol/radio_models.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using catdeck::kModels;
using catdeck::ModelInfo;

// "a, b, c or d"
std::string spoken(const std::vector<std::string>& words, const std::string& between,
                   const std::string& beforeLast) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += i + 1 == words.size() ? beforeLast : between;
    out += words[i];
  }
  return out;
}

template <typename Word>
std::vector<std::string> each(Word word) {
  std::vector<std::string> out;
  for (const ModelInfo& info : kModels) out.push_back(word(info));
  return out;
}

// Models whose EEPROM keeps the VFO, split and DIG's meaning at the same addresses.
bool same_map(const ModelInfo& a, const ModelInfo& b) {
  return a.vfo.address == b.vfo.address && a.split.address == b.split.address &&
         a.digitalMode == b.digitalMode;
}

// The names set, listed at the end as CATDECK_MODEL_FACTS.
std::vector<std::string> names;

void set(const char* name, const std::string& value) {
  std::printf("set(%s \"%s\")\n", name, value.c_str());
  names.push_back(name);
}

}  // namespace

int main() {
  const auto name = [](const ModelInfo& info) { return std::string(info.name); };
  const auto number = [](const ModelInfo& info) { return std::string(info.number); };
  const auto hamlib = [](const ModelInfo& info) { return std::to_string(info.hamlibModel); };
  const ModelInfo& fallback = catdeck::model_info(catdeck::kDefaultModel);

  set("CATDECK_MODELS_OR", spoken(each(name), ", ", " or "));
  set("CATDECK_MODELS_AND", spoken(each(name), ", ", " and "));
  set("CATDECK_MODELS_DEFAULT_MARKED", spoken(each([&](const ModelInfo& info) {
                                                return name(info) +
                                                       (&info == &fallback ? " (the default)" : "");
                                              }),
                                              ", ", " or "));
  set("CATDECK_DEFAULT_MODEL_NAME", name(fallback));
  set("CATDECK_MODEL_NUMBERS_OR", spoken(each(number), ", ", " or "));
  set("CATDECK_MODEL_NUMBERS_BAR", spoken(each(number), "|", "|"));
  set("CATDECK_MODEL_NUMBERS_SYNOPSIS", spoken(each(number), " | ", " | "));
  set("CATDECK_HAMLIB_MODELS_OR", spoken(each(hamlib), ", ", " or "));
  set("CATDECK_HAMLIB_MODELS_NAMED",
      spoken(each([&](const ModelInfo& info) { return hamlib(info) + " (" + name(info) + ")"; }),
             ", ", " and "));

  // The models grouped by their EEPROM map, in the table's order: "FT-857 and FT-897; ...".
  std::vector<std::string> maps;
  for (std::size_t i = 0; i < kModels.size(); ++i) {
    const auto first = std::find_if(kModels.begin(), kModels.begin() + i,
                                    [&](const ModelInfo& m) { return same_map(m, kModels[i]); });
    if (first != kModels.begin() + i) continue;  // in an earlier model's group
    std::vector<std::string> group;
    for (const ModelInfo& info : kModels)
      if (same_map(info, kModels[i])) group.push_back(name(info));
    maps.push_back(spoken(group, ", ", " and "));
  }
  set("CATDECK_MODEL_MAPS", spoken(maps, "; ", "; "));

  set("CATDECK_COMMAND_MS", std::to_string(catdeck::longest_command_ms()));
  set("CATDECK_ANSWER_LIMIT_MS", std::to_string(catdeck::kAnswerLimitMs));
  std::printf("set(CATDECK_MODEL_FACTS %s)\n", spoken(names, " ", " ").c_str());
  return 0;
}
