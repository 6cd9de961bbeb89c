#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The helper's side of the channel's record and cipher, written apart from the program's so
// that each can check the other: the wire text is the record's compact JSON without its leading
// "{\"", enciphered with an additive cipher over 7-bit codes; decoy entries ("~" + name as long
// as its value) pad it and are dropped on reading.
namespace helper {

using Record = nlohmann::ordered_json;

// Reads the five fixed pieces from the key file and joins them around the user name. Throws
// std::runtime_error when the file is missing or a piece is not of its length.
std::string loadKey(const std::string &keyFile, const std::string &userName);
std::string joinKey(const std::string pieces[5], const std::string &userName);

std::string encipher(const std::string &plain, const std::string &key);
std::string decipher(const std::string &cipher, const std::string &key);

// How deep values may nest in a record read from the wire.
inline constexpr int MaxDepth = 8;

// Throws on a text that does not decipher to a JSON object (of at most MaxDepth levels).
Record readWire(const std::string &wire, const std::string &key);
// Adds decoys, shuffles, enciphers.
std::string writeWire(Record record, const std::string &key);

} // namespace helper
