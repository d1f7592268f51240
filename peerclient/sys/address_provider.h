// The host's own IPv4 addresses, advertised in the client's record.
// The real provider reads the interfaces; tests inject a fixed list.
#pragma once

#include <cstdint>
#include <vector>

namespace tarnlink {

class AddressProvider {
public:
    virtual ~AddressProvider() = default;
    // Network-order IPv4 addresses in interface order.
    virtual std::vector<uint32_t> localIPv4s() = 0;
};

// Up interfaces other than loopback; the host name's addresses when there are none.
class InterfaceAddresses final : public AddressProvider {
public:
    std::vector<uint32_t> localIPv4s() override;
};

class FixedAddresses final : public AddressProvider {
public:
    explicit FixedAddresses(std::vector<uint32_t> ips) : ips_(std::move(ips)) {}
    std::vector<uint32_t> localIPv4s() override { return ips_; }

private:
    std::vector<uint32_t> ips_;
};

}  // namespace tarnlink
