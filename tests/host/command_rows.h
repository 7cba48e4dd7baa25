// The table of every command with the control calls it makes, its result
// and its reply, run against a real control logged in to the simulator
// (command_table_test.cc), and again over the command servers.
#pragma once

#include <string>
#include <vector>

namespace host_test {

// The command's result is the control's own answer.
constexpr int kControlsAnswer = 1000;

struct Row {
    std::string message;
    std::vector<std::string> calls;
    int result;
    std::string reply;  // a pattern ('*' any text); "" for no reply
};

// In an order in which every row finds the state it needs: an item of the
// live view (show type 0) logged in and previewing; the last row ("Destroy")
// closes the item.
extern const std::vector<Row> kCommandRows;

}  // namespace host_test
