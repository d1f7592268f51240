// tarnlink-test-server ADDRESS: the test rendezvous server on ADDRESS:4096 (loopback or a
// test namespace). Prints "ready" once bound and serves until standard input closes.
#include <arpa/inet.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "peerclient/sys/udp_transport.h"
#include "peerclient/testing/rendezvous_server.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ADDRESS\n", argv[0]);
        return 2;
    }
    in_addr address{};
    if (inet_pton(AF_INET, argv[1], &address) != 1) {
        std::fprintf(stderr, "not an IPv4 address: %s\n", argv[1]);
        return 2;
    }
    tarnlink::UdpTransport transport;
    auto socket = transport.open(address.s_addr, 4096);
    if (!socket) {
        std::fprintf(stderr, "cannot bind %s:4096\n", argv[1]);
        return 1;
    }
    tarnlink::test::RendezvousServer server(socket);
    server.start();
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    server.stop();
    return 0;
}
