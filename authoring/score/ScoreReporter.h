// The errors of one reading of a score, at the places of its words. The
// same message at the same place (a pattern played several times) is
// reported once.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "authoring/SourceError.h"
#include "authoring/score/ScoreSourceMap.h"

namespace orvel::score {

struct Reporter {
    Reporter(const std::string& file, std::string_view text, SourceErrors& list)
        : path(file), errors(list), map(text, textStart(text)) {}

    const std::string& path;
    SourceErrors& errors;
    SourceMap map;
    std::set<std::pair<Offset, std::string>> seen;
    bool failed = false;  // a mistake was found, kept or not

    // A mistake at `at`. `message` is the text, or a function that makes it:
    // one whose message searches names or counts lines is called only when
    // the message is kept, so that mistakes past a full list cost nothing.
    template <class Message>
    void error(Offset at, Message&& message) {
        failed = true;
        // A full list takes no more, so that nothing more need be remembered.
        if (full()) return;
        std::string text;
        if constexpr (std::is_invocable_v<Message>)
            text = message();
        else
            text = std::forward<Message>(message);
        if (!seen.emplace(at, text).second) return;
        const Loc loc = map.locate(at);
        errors.add(path, loc.line, loc.column, std::move(text));
    }

    bool full() const { return errors.full(); }
    int line(Offset at) const { return map.locate(at).line; }
    // "LINE:COLUMN" of `at`.
    std::string place(Offset at) const {
        const Loc loc = map.locate(at);
        return std::to_string(loc.line) + ":" + std::to_string(loc.column);
    }
};

}  // namespace orvel::score
