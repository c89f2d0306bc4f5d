/*
 * Checks what a progress bar writes to a stream, character by character, in plain and terminal
 * mode. The fixture puts a manual clock in place for the length of a test, so elapsed times, rates
 * and redraws follow the steps a test advances and not its running speed. The tests read a string
 * stream either whole or cut by frames() into successive drawings. The last drawing comes on
 * close, called by hand or by the destructor, so complete output can be read after that point.
 */
#include "halvane/util/progress.hpp"

#include "halvane/util/clock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace hu = halvane::util;
using Mode = hu::ProgressBar::Mode;

namespace {

class ProgressBar : public ::testing::Test {
protected:
    std::shared_ptr<hu::ManualClock> clock_ = std::make_shared<hu::ManualClock>();
    // Built from clock_, which must therefore stay declared above it: members are initialised in
    // declaration order.
    hu::ScopedClock scope_{clock_};
};

// The successive drawings of a redrawn line: the pieces after each carriage return.
std::vector<std::string> frames(const std::string& out) {
    std::vector<std::string> result;
    std::size_t at = out.find('\r');
    while (at != std::string::npos) {
        const std::size_t next = out.find('\r', at + 1);
        // next - at - 1 leaves out both carriage returns: "\rA\rB\n" gives "A" and "B\n". The last
        // piece runs to the end of the text, newline included, and anything before the first
        // return is dropped.
        result.push_back(out.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        at = next;
    }
    return result;
}

}  // namespace

TEST_F(ProgressBar, PlainStreamGetsOneLineOnClose) {
    for (const Mode mode : {Mode::plain, Mode::automatic}) {  // a string stream is no terminal
        std::ostringstream out;
        {
            hu::ProgressBar bar(true, "Fetching symbols", 3, &out, mode);
            EXPECT_FALSE(bar.redraws());
            for (int i = 0; i < 2; ++i) {
                clock_->advance(2.04);
                bar.update();
                EXPECT_EQ(out.str(), "");
            }
        }  // the destructor closes the bar
        // 2 of 3 fills 53 of the 80 eighths in ten cells: six full cells and one of five eighths.
        // Two steps of 2.04 s make 4.08 s, shown as 00:04. Below one item a second the rate turns
        // into seconds per item, and the one item left needs 2.04 s, shown as 00:02.
        EXPECT_EQ(out.str(), "Fetching symbols:  67%|██████▋   | 2/3 [00:04<00:02, 2.04s/it]\n");
    }
}

// The drawn bar is capped while the percentage is not: 5 of 4 shows 125% beside ten full cells. A
// total of 0 takes the same form as no total.
TEST_F(ProgressBar, LineForms) {
    const struct {
        const char* description;
        std::optional<std::size_t> total;
        std::size_t count;
        double elapsed;
        const char* line;
    } cases[] = {
        {"d", 3, 0, 0.0, "d:   0%|          | 0/3 [00:00<?, ?it/s]"},
        {"d", 40, 30, 2.0, "d:  75%|███████▌  | 30/40 [00:02<00:00, 15.00it/s]"},
        {"d", 3, 3, 61.5, "d: 100%|██████████| 3/3 [01:01<00:00, 20.50s/it]"},
        {"d", 2, 1, 3725.0, "d:  50%|█████     | 1/2 [1:02:05<1:02:05, 3725.00s/it]"},
        {"d", 4, 5, 1.0, "d: 125%|██████████| 5/4 [00:01<00:00, 5.00it/s]"},
        {"", 3, 1, 1.0, " 33%|███▎      | 1/3 [00:01<00:02, 1.00it/s]"},
        // without a total: count, elapsed time and rate
        {"d", std::nullopt, 2, 4.08, "d: 2it [00:04, 2.04s/it]"},
        {"d", std::nullopt, 250, 2.0, "d: 250it [00:02, 125.00it/s]"},
        {"d", std::nullopt, 0, 5.0, "d: 0it [00:05, ?it/s]"},
        {"d", 0, 0, 0.0, "d: 0it [00:00, ?it/s]"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        hu::ProgressBar bar(true, c.description, c.total, &out, Mode::plain);
        if (c.count > 0) bar.update(c.count);
        clock_->advance(c.elapsed);
        bar.close();
        EXPECT_EQ(out.str(), std::string(c.line) + "\n") << c.line;
    }
}

TEST_F(ProgressBar, TerminalRedrawsInPlace) {
    std::ostringstream out;
    hu::ProgressBar bar(true, "d", 4, &out, Mode::terminal);
    EXPECT_TRUE(bar.redraws());
    clock_->advance(0.5);
    bar.update();
    clock_->advance(0.0625);
    bar.update();  // 0.0625 s after the last draw: counted, not drawn
    clock_->advance(0.0625);
    // Now 0.125 s after the last draw, so this one is drawn and shows both updates: 3 in 0.625 s
    // is 4.80 a second.
    bar.update();
    bar.update();  // at once again: not drawn
    EXPECT_EQ(out.str().find('\n'), std::string::npos);
    bar.close();  // the last draw happens however recent the one before
    const std::vector<std::string> expected = {
        "d:   0%|          | 0/4 [00:00<?, ?it/s]",
        "d:  25%|██▌       | 1/4 [00:00<00:01, 2.00it/s]",
        "d:  75%|███████▌  | 3/4 [00:00<00:00, 4.80it/s]",
        "d: 100%|██████████| 4/4 [00:00<00:00, 6.40it/s]\n",
    };
    EXPECT_EQ(frames(out.str()), expected);
}

TEST_F(ProgressBar, TerminalRedrawsAtMostTenTimesASecond) {
    std::ostringstream out;
    {
        hu::ProgressBar bar(true, "d", 64, &out, Mode::terminal);
        for (int i = 0; i < 64; ++i) {
            // Steps of 1/64 s are exact in binary, so no rounding blurs the limit: six steps are
            // 0.094 s, too soon, and seven are 0.109 s. That gives draws at 7, 14 and so on up to
            // 63.
            clock_->advance(1.0 / 64);
            bar.update();
        }
    }
    const auto drawn = frames(out.str());
    // The first drawing, one every 7/64 s after it within the second, and the one on close.
    ASSERT_EQ(drawn.size(), 11u) << out.str();
    EXPECT_NE(drawn[1].find("| 7/64 ["), std::string::npos) << drawn[1];
    EXPECT_EQ(drawn.back(), "d: 100%|██████████| 64/64 [00:01<00:00, 64.00it/s]\n");
}

TEST_F(ProgressBar, TerminalBlanksWhatAShorterLineLeaves) {
    std::ostringstream out;
    hu::ProgressBar bar(true, "d", std::nullopt, &out, Mode::terminal);
    clock_->advance(1.0);
    bar.update(10);
    clock_->advance(1.0);
    // The rate drops from 10.00 to 5.00, one character less, so the line is padded with one blank
    // to cover the old closing bracket.
    bar.close();
    const std::vector<std::string> expected = {
        "d: 0it [00:00, ?it/s]",
        "d: 10it [00:01, 10.00it/s]",
        "d: 10it [00:02, 5.00it/s] \n",
    };
    EXPECT_EQ(frames(out.str()), expected);
}

TEST_F(ProgressBar, ClosesOnceAndIgnoresLaterUpdates) {
    std::ostringstream out;
    hu::ProgressBar bar(true, "d", 2, &out, Mode::plain);
    bar.update();
    bar.close();
    const std::string closed = out.str();
    bar.update();
    bar.close();
    EXPECT_EQ(bar.count(), 1u);
    EXPECT_EQ(out.str(), closed);
}

TEST_F(ProgressBar, DisabledBarWritesNothing) {
    for (const Mode mode : {Mode::plain, Mode::terminal}) {
        std::ostringstream out;
        {
            hu::ProgressBar bar(false, "Downloading ABC", 4, &out, mode);
            bar.update(2);
            bar.close();
        }
        EXPECT_EQ(out.str(), "");
    }
}

TEST_F(ProgressBar, CountsUpdatesFromSeveralThreads) {
    std::ostringstream out;
    {
        hu::ProgressBar bar(true, "d", 4000, &out, Mode::terminal);
        std::vector<std::thread> workers;
        for (int t = 0; t < 8; ++t)
            workers.emplace_back([&] {
                for (int i = 0; i < 500; ++i) {
                    bar.update();
                    // Ten advances per thread, 80 in all, move the shared clock 2.4 s, so redraws
                    // can come due while other threads are still counting.
                    if (i % 50 == 0) clock_->advance(0.03);
                }
            });
        for (auto& w : workers) w.join();
        EXPECT_EQ(bar.count(), 4000u);
    }
    const auto drawn = frames(out.str());
    ASSERT_FALSE(drawn.empty());
    EXPECT_NE(drawn.back().find("100%|██████████| 4000/4000 ["), std::string::npos) << drawn.back();
    EXPECT_EQ(drawn.back().back(), '\n');
}

// The description names what the caller asked for (a symbol): on a terminal a CR, LF or escape
// sequence in it would move the cursor, end the line or clear the screen.
TEST_F(ProgressBar, TheDescriptionIsEscapedAsLogLinesAre) {
    // The literal is split after \x9b because a hex escape would take the following 2 as another
    // digit. C2 9B is the UTF-8 form of U+009B, a one-character control sequence introducer, and
    // E2 80 A8 is the line separator U+2028.
    const char* forged = "Z\r\nFORGED\x1b[2J\xc2\x9b" "2J\xe2\x80\xa8 months";
    const std::string shown = "Z\\r\\nFORGED\\x1b[2J\\u009b2J\\u2028 months";
    for (const Mode mode : {Mode::plain, Mode::terminal}) {
        std::ostringstream out;
        {
            hu::ProgressBar bar(true, forged, 2, &out, mode);
            clock_->advance(1.0);
            bar.update(2);
        }
        const std::string line = out.str();
        EXPECT_NE(line.find(shown + ": 100%|"), std::string::npos) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos);
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line, ended on close";
        EXPECT_EQ(line.find("\xc2\x9b"), std::string::npos);
        // Carriage returns are the bar's own: one per drawing on a terminal (made, updated, closed).
        EXPECT_EQ(std::count(line.begin(), line.end(), '\r'), mode == Mode::terminal ? 3 : 0);
    }
}
