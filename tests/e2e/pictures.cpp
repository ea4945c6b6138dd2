/*
 * Takes pictures of the page or the X screen into the artifacts folder, and measures pictures.
 * Page pictures come from the WebDriver session after its animations settle, screen pictures from
 * ImageMagick's import after a fixed wait. The window-size helpers resize the window and wait for
 * the viewport to follow before a picture is taken. The share functions have convert reduce an
 * area to black and white, so that its mean is the share.
 */
#include "e2e/pictures.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

std::filesystem::path artifact(std::filesystem::path const& name) {
    auto picture = std::filesystem::path(ZANDREL_E2E_ARTIFACTS) / name;
    std::filesystem::create_directories(picture.parent_path());
    return picture;
}

}  // namespace

std::filesystem::path keep_page_picture(WebDriverSession& page, std::filesystem::path const& name) {
    // The picture is what was last painted: once the transitions have played (a
    // spinner's endless turn does not count) and two frames have passed, what the
    // page holds now has been painted.
    (void)eventually([&] {
        return page.run(
                   "return document.getAnimations().every((a) => a.playState !== 'running' || "
                   "a.effect.getTiming().iterations === Infinity);") == true;
    });
    // The driver passes its completion callback as the last argument, and the script counts as
    // finished once that is called, 500 ms after the second frame.
    page.run_async(R"(
        const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 500)));
    )");
    auto picture = artifact(name);
    {
        // The block closes the file, so the picture is fully written before its path is printed
        // and returned.
        std::ofstream out(picture, std::ios::binary);
        out << page.screenshot();
    }
    std::cout << "screenshot: " << picture.string() << std::endl;
    return picture;
}

std::filesystem::path keep_screen_picture(Desktop& desktop, std::filesystem::path const& name,
                                          std::chrono::seconds settle, std::string const& window) {
    std::this_thread::sleep_for(settle);
    auto picture = artifact(name);
    auto capture =
        "import -display " + desktop.environment()["DISPLAY"] + " -window " + window + " " + picture.string();
    // A failed capture marks the test as failed but lets it go on, and the path is returned either
    // way.
    EXPECT_EQ(std::system(capture.c_str()), 0) << capture;
    std::cout << "screenshot: " << picture.string() << std::endl;
    return picture;
}

bool take_window_size(Desktop& desktop, DesktopApp& app, WindowSize const& size) {
    desktop.x().resize(app.main_window(), size.width, size.height);
    // The page has the size once its viewport has it (no window manager draws a frame here).
    return eventually([&] {
        return app.page().run("return [window.innerWidth, window.innerHeight];") ==
               Json::array({size.width, size.height});
    });
}

void at_each_window_size(Desktop& desktop, DesktopApp& app, std::function<void(WindowSize const&)> const& look) {
    auto take = [&](WindowSize const& size) {
        // A size that was not taken is reported without stopping the test, so look still runs.
        EXPECT_TRUE(take_window_size(desktop, app, size))
            << "the page did not take the " << size.name << " window size; it is "
            << app.page().run("return [window.innerWidth, window.innerHeight];").dump();
        look(size);
    };
    take(default_window_size);
    take(minimum_window_size);
    desktop.x().resize(app.main_window(), default_window_size.width, default_window_size.height);
    (void)eventually([&] { return app.page().run("return window.innerWidth;") == default_window_size.width; });
}

void keep_page_pictures_at_each_window_size(Desktop& desktop, DesktopApp& app, std::string const& stem,
                                            std::function<void()> const& prepare) {
    at_each_window_size(desktop, app, [&](WindowSize const& size) {
        if (prepare) prepare();
        keep_page_picture(app.page(), stem + "-" + size.name + ".png");
    });
}

namespace {

// ImageMagick's form for a rectangle: 300 by 200 pixels at x 10, y 20 gives "300x200+10+20".
std::string geometry(Area area) {
    return std::to_string(area.width) + "x" + std::to_string(area.height) + "+" + std::to_string(area.x) + "+" +
           std::to_string(area.y);
}

// What ImageMagick's `convert` answers for `arguments`, which end in a "-format" giving one number.
double measured(std::string const& arguments) {
    // With info: as its output, convert writes no picture, just the text that -format asks for.
    auto command = "convert " + arguments + " info:";
    // With pclose as the deleter, the pipe is closed on the throwing paths below as well.
    std::unique_ptr<FILE, int (*)(FILE*)> output(::popen(command.c_str(), "r"), ::pclose);
    if (!output) throw std::runtime_error("could not run " + command);
    char text[64] = {};
    auto read = std::fread(text, 1, sizeof text - 1, output.get());
    if (read == 0) throw std::runtime_error("no answer from " + command);
    return std::stod(std::string(text, read));
}

}  // namespace

// If 25 of an area's 100 pixels have the colour, the mean is 0.25.
double colour_share(std::filesystem::path const& picture, Area area, std::string const& colour) {
    // Pixels of the colour turn white and all others black: the mean is the share.
    return measured("'" + picture.string() + "' -crop " + geometry(area) + " +repage -fill black +opaque '" + colour +
                    "' -fill white -opaque '" + colour + "' -format '%[fx:mean]'");
}

double differing_share(std::filesystem::path const& one, std::filesystem::path const& other, Area area) {
    // The crop applies to both pictures before they are subtracted. Differences up to 4% of full
    // brightness turn black and larger ones white, so faint drawing noise does not count.
    return measured("'" + one.string() + "' '" + other.string() + "' -crop " + geometry(area) +
                    " +repage -compose difference -composite -colorspace gray -threshold 4% -format '%[fx:mean]'");
}

std::pair<int, int> png_size(std::filesystem::path const& file) {
    std::ifstream in(file, std::ios::binary);
    // Zeroed first, so a file that cannot be opened gives 0 by 0.
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    // Joins four bytes, highest first: 0, 0, 5, 0 gives 5 * 256 = 1280.
    auto number = [&](int at) {
        return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3];
    };
    // A PNG starts with an 8-byte signature and the header chunk's length and type, 4 bytes each,
    // which puts the width at 16 and the height at 20.
    return {number(16), number(20)};
}

}  // namespace e2e
