// Serves one folder as the demo "bench" on the demo preview server and prints
// the address it is served at, then serves until standard input closes.
// bench/preview_server.sh measures it beside nginx.

#include "preview/demo_server_state.hpp"
#include "preview/preview_server.hpp"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: preview_server_bench FOLDER\n");
        return 2;
    }
    preview::DemoServerState state;
    if (auto registered = preview::register_demo_root(state, "bench", argv[1], std::nullopt); !registered) {
        std::fprintf(stderr, "%s\n", registered.error().c_str());
        return 1;
    }
    auto base = preview::ensure_demo_server(state);
    if (!base) {
        std::fprintf(stderr, "%s\n", base.error().c_str());
        return 1;
    }
    std::cout << *base << "/sites/bench/" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
