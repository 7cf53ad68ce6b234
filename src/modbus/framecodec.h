#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Modbus RTU framing: CRC-16 (reflected polynomial 0xA001, initial 0xFFFF), the frame test,
// and hex text ("00 03 0A FF": two upper-case digits per byte, single spaces).
using ByteFrame = std::vector<std::uint8_t>;

// CRC of elements 0 .. Nums-1 of Data; Nums of 0 or less gives 0xFF, 0xFF.
void GetCRC(const ByteFrame& Data, std::int16_t Nums, std::uint8_t& crcL, std::uint8_t& crcH);
// True when Nums >= 3 and elements Nums-2, Nums-1 are the CRC (low, high) of the bytes before.
bool CheckCRC(const ByteFrame& Data, std::int16_t Nums);
// Hex text of every element; the empty text for an empty array.
std::string GetHEXString(const ByteFrame& bData);
// Bytes of a hex text whose items are separated by Delimiter, after trimming spaces at both
// ends. Empty text, an empty item or an item that is not a hex byte (0..FF) gives nullopt.
std::optional<ByteFrame> GetByteArrForHexString(std::string_view inHexString,
                                                std::string_view Delimiter);
// Comma-separated decimal 32-bit integers; an item that is not one gives nullopt.
std::optional<std::vector<std::int32_t>> initArr_Long(std::string_view sArr);

// A request in hex text (without CRC) completed with its CRC, as it goes on the line.
std::optional<ByteFrame> completeRequest(std::string_view hexText);
