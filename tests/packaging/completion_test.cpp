// The bash completions, loaded into bash as bash-completion loads them, offer the words the
// programs take: the commands and their arguments come from the protocol's own tables.

#include "protocol/cat_vocabulary.hpp"
#include "protocol/radio_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace catdeck {
namespace {

using Words = std::set<std::string>;

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string folder(const std::string& path) { return path.substr(0, path.rfind('/')); }

// What bash offers for the word under the cursor at the end of `line`, with the programs found
// as installed ones are, on the PATH.
Words complete(const std::string& program, const std::string& line) {
  const std::string path = "PATH=" + quoted(folder(CATDECK_SEND_PATH)) + ":" +
                           quoted(folder(CATDECK_SIM_PATH)) + ":" +
                           quoted(folder(CATDECK_HUB_PATH)) + ":$PATH\n";
  const std::string script =
      "source /usr/share/bash-completion/bash_completion || exit 3\n"
      "source " CATDECK_COMPLETIONS_DIR "/" +
      program +
      " || exit 4\n"
      "COMP_LINE=" +
      quoted(line) +
      "; COMP_POINT=${#COMP_LINE}\n"
      "read -ra COMP_WORDS <<< \"$COMP_LINE\"\n"
      "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
      "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
      "function=$(complete -p " +
      program +
      " | sed -n 's/.*-F \\([^ ]*\\) .*/\\1/p')\n"
      "[ -n \"$function\" ] || exit 5\n"
      "\"$function\" " +
      program +
      " \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  FILE* pipe = ::popen(("bash -c " + quoted(path + script)).c_str(), "r");
  Words words;
  if (!pipe) return words;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::string word = buffer;
    if (!word.empty() && word.back() == '\n') word.pop_back();
    if (!word.empty()) words.insert(word);
  }
  EXPECT_EQ(::pclose(pipe), 0) << "bash could not load the completion for " << program;
  return words;
}

bool includes(const Words& offered, const Words& expected) {
  return std::includes(offered.begin(), offered.end(), expected.begin(), expected.end());
}

// The CTCSS tones and DCS codes the radio takes, as catdeck-send takes them: "88.5", "023".
Words ctcssTones() {
  Words out;
  for (const std::uint16_t tenths : kCtcssTones)
    out.insert(std::to_string(tenths / 10) + "." + std::to_string(tenths % 10));
  return out;
}
Words dcsCodes() {
  Words out;
  char text[8];
  for (const std::uint16_t code : kDcsCodes) {
    std::snprintf(text, sizeof text, "%03u", static_cast<unsigned>(code));
    out.insert(text);
  }
  return out;
}

TEST(SendCompletion, OffersEveryCommandAndItsArguments) {
  // The commands that take a value, and those of the protocol's table.
  Words commands = {"freq", "clar-offset", "offset", "tone", "dcs"};
  for (const RigCommandInfo& info : kRigCommands) commands.insert(std::string(info.word));
  EXPECT_EQ(complete("catdeck-send", "catdeck-send --port ttyUSB0 "), commands);
  EXPECT_EQ(complete("catdeck-send", "catdeck-send --port ttyUSB0 lock fr"), Words{"freq"});

  for (const RigCommandInfo& info : kRigCommands) {
    if (info.argument.empty()) continue;
    const std::string line = "catdeck-send -p ttyUSB0 " + std::string(info.word) + " ";
    SCOPED_TRACE(line);
    EXPECT_TRUE(complete("catdeck-send", line).count(std::string(info.argument)));
  }
  EXPECT_TRUE(includes(complete("catdeck-send", "catdeck-send -p ttyUSB0 freq 7074 "),
                       {"khz", "hz", "mode"}));
  EXPECT_EQ(complete("catdeck-send", "catdeck-send -p ttyUSB0 freq "), Words{});
  EXPECT_EQ(complete("catdeck-send", "catdeck-send -p ttyUSB0 clar-offset "), Words{});
  EXPECT_EQ(complete("catdeck-send", "catdeck-send -p ttyUSB0 tone "), ctcssTones());
  EXPECT_EQ(complete("catdeck-send", "catdeck-send -p ttyUSB0 tone 88"), Words{"88.5"});
  EXPECT_EQ(complete("catdeck-send", "catdeck-send -p ttyUSB0 dcs "), dcsCodes());
}

// The manual page lists the tones and codes the radio takes.
TEST(SendManual, ListsEveryToneAndCode) {
  std::ifstream page(std::string(CATDECK_MAN_DIR) + "/catdeck-send.1");
  std::string text{std::istreambuf_iterator<char>(page), {}};
  std::replace(text.begin(), text.end(), '\n', ' ');
  for (const Words& values : {ctcssTones(), dcsCodes()})
    for (const std::string& value : values)
      EXPECT_NE(text.find(" " + value + " "), std::string::npos) << value;
}

// The long options a program's --help lists (but --help-all, which is not offered).
Words helpOptions(const std::string& binary) {
  Words options;
  FILE* pipe = ::popen((quoted(binary) + " --help").c_str(), "r");
  if (!pipe) return options;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    const std::string line = buffer;
    for (std::size_t at = line.find("--"); at != std::string::npos; at = line.find("--", at + 2)) {
      if (at > 0 && line[at - 1] != ' ') continue;
      const std::size_t end = line.find_first_of(" ,<=\n", at);
      const std::string option = line.substr(at, end - at);
      if (option.size() > 2 && option != "--help-all") options.insert(option);
    }
  }
  ::pclose(pipe);
  return options;
}

std::string roff(const std::string& option) {
  std::string out;
  for (char c : option) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// The completion and the manual page of each program know every option its --help lists.
TEST(Completion, OffersEveryOptionTheProgramTakes) {
  const std::pair<std::string, std::string> programs[] = {
      {"catdeck-send", CATDECK_SEND_PATH},
      {"catdeck-sim", CATDECK_SIM_PATH},
      {"catdeck-hub", CATDECK_HUB_PATH},
  };
  for (const auto& [program, binary] : programs) {
    SCOPED_TRACE(program);
    const Words options = helpOptions(binary);
    EXPECT_GE(options.size(), 4u);  // --help, --version and the program's own
    EXPECT_EQ(complete(program, program + " --"), options);
    std::ifstream page(std::string(CATDECK_MAN_DIR) + "/" + program + ".1");
    const std::string text{std::istreambuf_iterator<char>(page), {}};
    for (const std::string& option : options)
      EXPECT_NE(text.find(roff(option)), std::string::npos) << option << " is not in the manual";
  }
}

// The sim and the hub take every model of the table, and their completions and manual pages
// offer each one.
TEST(Completion, OffersEveryModel) {
  Words numbers;
  for (const ModelInfo& info : kModels) numbers.insert(std::string(info.number));
  for (const std::string program : {"catdeck-sim", "catdeck-hub"}) {
    SCOPED_TRACE(program);
    EXPECT_EQ(complete(program, program + " --model "), numbers);
    EXPECT_EQ(complete(program, program + " --model 81"), (Words{"817", "818"}));
    std::ifstream page(std::string(CATDECK_MAN_DIR) + "/" + program + ".1");
    const std::string text{std::istreambuf_iterator<char>(page), {}};
    EXPECT_NE(text.find(".BR \\-\\-model \" " + model_numbers("|", "|") + "\""), std::string::npos);
  }
}

// The hub takes the radio's CAT rates only, and its completion offers those, from its --help.
TEST(Completion, HubOffersTheRadiosRates) {
  Words rates;
  for (const std::int32_t rate : kCatRates) rates.insert(std::to_string(rate));
  EXPECT_EQ(complete("catdeck-hub", "catdeck-hub --baud "), rates);
}

TEST(SendCompletion, OffersRatesAndPorts) {
  EXPECT_TRUE(includes(complete("catdeck-send", "catdeck-send --baud "), {"4800", "9600"}));
  EXPECT_TRUE(complete("catdeck-send", "catdeck-send --port /dev/ptm").count("/dev/ptmx"));
}

}  // namespace
}  // namespace catdeck
