#pragma once
// The wire format. Every frame starts with the lead byte 75 ('K'); numbers go
// high byte first.
#include <array>
#include <cstdint>
#include <optional>

#include "link/serial_port.h"

namespace korva {

inline constexpr std::uint8_t kLeadByte = 75;

enum class Command : std::uint8_t { Go = 15, Pause = 16, Stop = 17, Query = 18 };

// The greeting the program sends after the lead byte and the controller echoes.
// Its first byte is neither a command nor a direction code, so a controller can
// tell a 4-byte handshake from a 2-byte command and a 6-byte move by byte 1.
inline constexpr std::array<std::uint8_t, 3> kGreeting = {83, 65, 87};  // "SAW"

inline constexpr std::size_t kCommandFrameLength = 2;
inline constexpr std::size_t kMoveFrameLength = 6;
inline constexpr std::size_t kHandshakeFrameLength = 4;
inline constexpr std::size_t kReportLength = 3;

inline Bytes handshakeFrame() {
    return {kLeadByte, kGreeting[0], kGreeting[1], kGreeting[2]};
}

inline bool isDirectionCode(std::uint8_t code) {
    return code == 88 || code == 8 || code == 89 || code == 7 || code == 122 || code == 12;
}

inline bool isCommandCode(std::uint8_t code) {
    return code >= 15 && code <= 18;
}

}  // namespace korva
