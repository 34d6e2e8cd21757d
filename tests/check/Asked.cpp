/*
 * Turns a list of arguments into the check's finished answer: Hold stores and parses them, Begin
 * readies the context from what is held, and Ask runs the check over the fake and formats the
 * reply. The arguments and the context both live in static storage, so the next call overwrites
 * what an earlier one returned.
 */
#include "tests/check/Asked.h"

#include "check/Text.h"

#include <gtest/gtest.h>

#include <utility>

HeldArguments& Hold(std::vector<std::string> arguments)
{
    static HeldArguments held;
    held = HeldArguments{};
    arguments.insert(arguments.begin(), "check_brindlepost.exe");
    held.text = std::move(arguments);
    for (const std::string& argument : held.text) {
        std::vector<WCHAR> units(argument.size() + 1);
        EXPECT_TRUE(ToUtf16(argument.c_str(), units.data(), units.size())) << argument;
        held.wide.emplace_back(units.data());
    }
    // Pointers are taken only once both vectors have stopped growing: a reallocation moves the
    // strings, and a short string keeps its characters inside itself.
    for (std::size_t i = 0; i < held.text.size(); ++i) {
        held.textPointers.push_back(held.text[i].c_str());
        held.widePointers.push_back(held.wide[i].c_str());
    }
    held.textPointers.push_back(nullptr);
    held.widePointers.push_back(nullptr);
    held.read = ReadArguments(static_cast<int>(held.text.size()), held.textPointers.data());
    held.request = CheckRequest{&held.read, held.widePointers.data(), held.textPointers.data()};
    return held;
}

CheckContext& Begin(const HeldArguments& held, std::size_t connections)
{
    static CheckContext check;
    BeginCheck(check, held.request, connections);
    return check;
}

Answered Ask(const std::vector<std::string>& arguments, std::size_t connections)
{
    const HeldArguments& held = Hold(arguments);
    if (held.read.request != Request::Check) {
        const Reply reply = ReplyToRequest(held.read, held.textPointers.data());
        return Answered{reply.code, reply.text, Calls()};
    }
    CheckContext& check = Begin(held, connections);
    RunCheck(check);
    // The workers must have ended before the findings are judged and the calls are copied out.
    JoinFakeThreads();
    // The fake's performance counter moves on 1 ms between the check's start
    // and the reading of its findings; this says the same.
    const Judged judged = JudgeCheck(check, 0.001);
    const Reply reply = held.read.mode == Mode::List ? ReplyToList(judged, Script().localTime)
                                                     : ReplyToCheck(judged, Script().localTime);
    return Answered{reply.code, reply.text, Calls()};
}
