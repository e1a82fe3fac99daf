#pragma once
// The six receivers every receiver menu starts with: one site with a receiver per antenna, all
// on one host, each on its own port. The menu preselects one of these rows at random, so there
// must be exactly six. The site below stands in for the maker's own (a reserved domain, so it
// can never lead anyone to a stranger's machine); set the real one here.

#include <array>
#include <cstdint>

namespace vp {

struct FixedReceiver {
    const char* host;
    int64_t port;
    const char* name;
};

inline constexpr const char* kFixedReceiverHost = "sdr.example.net";

inline constexpr std::array<FixedReceiver, 6> kFixedReceivers = {{
    {kFixedReceiverHost, 8073, "Example site, wide-band vertical"},
    {kFixedReceiverHost, 8074, "Example site, 160 m loop"},
    {kFixedReceiverHost, 8075, "Example site, 80 m dipole"},
    {kFixedReceiverHost, 8076, "Example site, 40 m dipole"},
    {kFixedReceiverHost, 8077, "Example site, Beverage north-east"},
    {kFixedReceiverHost, 8078, "Example site, Beverage south-west"},
}};

} // namespace vp
