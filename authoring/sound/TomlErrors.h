// The mistakes of one reading of a TOML file: the SourceErrors::kMaxErrors
// first in line order, however many there are and in whatever order they
// are found.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "authoring/SourceError.h"

namespace orvel {

class TomlErrors {
public:
    explicit TomlErrors(const std::string& path) : path_(path) {}

    // A mistake at `at`. `message` is the text, or a function that makes
    // it: called only when the mistake is among the kMaxErrors first in line
    // order, so that the mistakes past them cost no search for a suggestion.
    template <class Message>
    void add(const toml::source_position& at, Message&& message) {
        const Order order{at.line, at.column, count_++};
        if (!admits(order)) return;
        std::string text;
        if constexpr (std::is_invocable_v<Message>)
            text = message();
        else
            text = std::forward<Message>(message);
        keep(order, std::move(text));
    }
    template <class Message>
    void add(const toml::source_region& at, Message&& message) {
        add(at.begin, std::forward<Message>(message));
    }

    bool failed() const { return !kept_.empty(); }
    // The errors kept, in line order (those at one place in the order they came).
    std::vector<SourceError> sorted();

private:
    struct Order {
        toml::source_index line, column;
        size_t count;  // the errors at one place keep the order they come in
        bool operator<(const Order& o) const;
    };
    struct Kept {
        Order order;
        SourceError error;
    };

    // Whether a mistake at `order` is kept; when the list is full, makes room
    // by dropping the last one kept.
    bool admits(const Order& order);
    void keep(const Order& order, std::string text);

    const std::string& path_;
    std::vector<Kept> kept_;  // a heap with the last of them on top
    size_t count_ = 0;
};

}  // namespace orvel
