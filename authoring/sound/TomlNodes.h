// Helpers for reading a TOML document: the name of a value's type for
// messages, a table's entries in the order the file writes them, and the
// place in the file of one character of a string value.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <toml++/toml.h>

namespace orvel {

// "an integer", "a string", ... for the node's TOML type.
std::string typeName(const toml::node& node);

// The entries of a table in the order the file writes them (the library
// keeps them in the order of their keys), so that the errors come in line
// order and those past a full list are seen as such.
std::vector<std::pair<const toml::key*, const toml::node*>> inFileOrder(const toml::table& table);

// The source position of character `index` of the string value `node` in
// `text`, the file it was read from, found by walking the source text
// alongside the value; the string's own position where the two part (an
// escape sequence).
toml::source_position positionIn(const std::string& text, const toml::node& node, size_t index);

}  // namespace orvel
