// Every text that lists the radio models (the manual pages, the programs' --help, the package's
// summary and description, the desktop entry, the user unit) lists each model of kModels, and
// names no model that is not there.

#include "protocol/radio_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace catdeck {
namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string help_text(const std::string& binary) {
  std::string out;
  FILE* pipe = ::popen(("'" + binary + "' --help").c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  EXPECT_EQ(::pclose(pipe), 0) << binary;
  return out;
}

// A setting's quoted value in CPack's configuration: set(NAME "value").
std::string cpack_value(const std::string& config, const std::string& name) {
  const std::string head = "set(" + name + " \"";
  const std::size_t at = config.find(head);
  if (at == std::string::npos) return "";
  const std::size_t start = at + head.size();
  return config.substr(start, config.find("\")\n", start) - start);
}

// As a reader sees it: roff's escaped hyphens plain, each run of white space one space. (No
// std::regex: GCC 12 warns inside it in the sanitizer build.)
std::string plain(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-') continue;  // \- is -
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      if (out.empty() || out.back() != ' ') out += ' ';
      continue;
    }
    out += text[i];
  }
  return out;
}

// The models a text names: FT- and three digits.
std::set<std::string> named_models(const std::string& text) {
  std::set<std::string> names;
  for (std::size_t at = text.find("FT-"); at != std::string::npos; at = text.find("FT-", at + 1)) {
    const std::string digits = text.substr(at + 3, 3);
    if (digits.size() == 3 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      names.insert("FT-" + digits);
  }
  return names;
}

TEST(ModelTexts, EachListsEveryModelAndNoOther) {
  std::set<std::string> known;
  for (const ModelInfo& info : kModels) known.insert(std::string(info.name));
  const std::string anyOf = model_names(", ", " or ");
  const std::string all = model_names(", ", " and ");
  const std::string packaging = CATDECK_PACKAGING_DIR;
  const std::string cpack = file_text(CATDECK_CPACK_CONFIG);

  const struct Text {
    std::string what;
    std::string text;
    std::string list;  // the list it must hold whole
  } texts[] = {
      {"catdeck(1)", file_text(packaging + "/catdeck.1"), anyOf},
      {"catdeck-send(1)", file_text(packaging + "/catdeck-send.1"), anyOf},
      {"catdeck-sim(1)", file_text(packaging + "/catdeck-sim.1"), anyOf},
      {"catdeck-hub(1)", file_text(packaging + "/catdeck-hub.1"), anyOf},
      {"catdeck-send --help", help_text(CATDECK_SEND_PATH), anyOf},
      {"catdeck-sim --help", help_text(CATDECK_SIM_PATH), anyOf},
      {"catdeck-hub --help", help_text(CATDECK_HUB_PATH), anyOf},
      {"the package's summary", cpack_value(cpack, "CPACK_PACKAGE_DESCRIPTION_SUMMARY"), all},
      {"the package's description", cpack_value(cpack, "CPACK_DEBIAN_PACKAGE_DESCRIPTION"), anyOf},
      {"the desktop entry", file_text(packaging + "/catdeck.desktop"), anyOf},
      {"the user unit", file_text(packaging + "/catdeck-hub.service"), anyOf},
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(t.what);
    const std::string text = plain(t.text);
    EXPECT_NE(text.find(t.list), std::string::npos) << text;
    for (const std::string& name : named_models(text))
      EXPECT_TRUE(known.count(name)) << name << " is no model of the table";
  }
}

// The manual pages of the programs that speak for a model give its Hamlib number.
TEST(ModelTexts, ManualPagesGiveHamlibsNumbers) {
  std::vector<std::string> named, numbers;
  for (const ModelInfo& info : kModels) {
    named.push_back(std::to_string(info.hamlibModel) + " (" + std::string(info.name) + ")");
    numbers.push_back(std::to_string(info.hamlibModel));
  }
  const auto spoken = [](const std::vector<std::string>& words, const std::string& last) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i)
      out += (i == 0 ? "" : i + 1 == words.size() ? last : ", ") + words[i];
    return out;
  };
  const std::string packaging = CATDECK_PACKAGING_DIR;
  EXPECT_NE(plain(file_text(packaging + "/catdeck-sim.1")).find(spoken(named, " and ")),
            std::string::npos);
  EXPECT_NE(plain(file_text(packaging + "/catdeck-hub.1")).find(spoken(numbers, " or ")),
            std::string::npos);
}

}  // namespace
}  // namespace catdeck
