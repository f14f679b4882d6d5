/*
 * Checks that the two window names convert to labels and back, and that a container indexed by
 * label keeps one independent value per window. The container test writes one slot at a time and
 * rereads the other, then repeats the reads through a const reference and by iteration.
 */
#include "lib/window/per_window.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/window/window_label.h"

namespace kitefin {
namespace {

TEST(WindowLabel, NamesRoundTripAndNothingElseParses) {
  for (WindowLabel label : {WindowLabel::main, WindowLabel::band}) {
    EXPECT_EQ(parse_window_label(window_name(label)), label) << window_name(label);
  }
  // The round trip above would still pass if the two names were swapped, so the literal spellings
  // are pinned separately.
  EXPECT_EQ(window_name(WindowLabel::main), "main");
  EXPECT_EQ(window_name(WindowLabel::band), "band");
  for (const char* name : {"", "Main", "BAND", "band ", "mainwindow", "0", "1"}) {
    EXPECT_FALSE(parse_window_label(name).has_value()) << '"' << name << '"';
  }
}

TEST(PerWindow, EachWindowKeepsItsOwnValue) {
  PerWindow<std::string> pages;
  EXPECT_EQ(pages[WindowLabel::main], "");
  EXPECT_EQ(pages[WindowLabel::band], "");

  pages[WindowLabel::band] = "band.html";
  EXPECT_EQ(pages[WindowLabel::main], "") << "writing the band's slot reached the main window's";
  pages[WindowLabel::main] = "index.html";
  EXPECT_EQ(pages[WindowLabel::band], "band.html") << "writing the main window's slot reached the band's";

  const PerWindow<std::string>& read_only = pages;
  EXPECT_EQ(read_only[WindowLabel::main], "index.html");
  EXPECT_EQ(read_only[WindowLabel::band], "band.html");

  // A walk over every window (events go to every page) meets each value once.
  std::vector<std::string> walked(read_only.begin(), read_only.end());
  // The order matters as well as the contents: main's value comes first although band's slot was
  // written first.
  EXPECT_EQ(walked, (std::vector<std::string>{"index.html", "band.html"}));
}

}  // namespace
}  // namespace kitefin
