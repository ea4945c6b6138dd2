#pragma once

// A web site on 127.0.0.1 that is not the application's own: it serves one
// page at one path (an empty page anywhere else) and notes the target of every
// request, so a test can tell what an outside site was asked for.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class OutsidePage {
public:
    // Serves `body` as HTML at `path`; listening once constructed.
    explicit OutsidePage(std::string body, std::string path = "/");
    ~OutsidePage();
    OutsidePage(OutsidePage const&) = delete;
    OutsidePage& operator=(OutsidePage const&) = delete;

    // The address of the page.
    [[nodiscard]] std::string url() const;
    // The targets of every request, in order.
    [[nodiscard]] std::vector<std::string> targets();
    [[nodiscard]] std::size_t requests() { return targets().size(); }

private:
    void serve();

    std::string body_;
    std::string path_;
    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<std::string> targets_;
    std::thread server_;
};

}  // namespace e2e
