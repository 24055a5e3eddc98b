/*
 * Measures FindFragment and ReplaceAllFragments on 64 MiB inputs, beside memmem, memchr and memcpy
 * as yardsticks. The inputs range from ordinary text to runs and periods that make simple searches
 * compare many bytes at each position. Shared inputs are built on first use and kept, and they are
 * passed as arguments before the timing loop starts, so building them is not timed. Each benchmark
 * ends by reporting its bytes, from which the library derives the throughput.
 */
#include "engine/Matching.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

constexpr std::size_t TextSize = std::size_t{64} << 20;
const std::string Fragment = "Zauberlehrling"; // never among the generated words

// Deterministic German-looking text in code page 1252, without zero bytes.
std::string GermanText(std::size_t size) {
    // Some words are split in two because a hex escape swallows every hex digit after it: written
    // in one piece, the escape in the word for "over" would take the following b and e as well.
    static const char* const words[] = {"der",
                                        "die",
                                        "das",
                                        "und",
                                        "nicht",
                                        "wir",
                                        "\xfc"
                                        "ber",
                                        "Stra\xdf"
                                        "e",
                                        "H\xe4user",
                                        "M\xfchle",
                                        "schreiben",
                                        "Datei",
                                        "Fenster",
                                        "suchen",
                                        "ersetzen",
                                        "Zauber",
                                        "Lehrling",
                                        "immer",
                                        "wieder",
                                        "Wasser",
                                        "Besen",
                                        "ger\xe4umig",
                                        "\xd6l",
                                        "Gr\xf6\xdf"
                                        "e",
                                        "eben"};
    // The fixed seed and the standard's exact definition of mt19937 give the same text on every
    // run, so results stay comparable.
    std::mt19937 random(42);
    std::string text;
    // The loop can overshoot by one word and its separator, at most 9 + 2 bytes, so the 32 spare
    // bytes prevent a reallocation. The final resize cuts the excess.
    text.reserve(size + 32);
    while (text.size() < size) {
        text += words[random() % std::size(words)];
        text += random() % 12 == 0 ? ".\n" : " ";
    }
    text.resize(size);
    return text;
}

const std::string& Text() {
    static const std::string text = GermanText(TextSize);
    return text;
}

// Overwrites the last 14 bytes with the fragment, so a search from the front passes over the
// entire text before it succeeds.
const std::string& TextWithMatchAtEnd() {
    static const std::string text = [] {
        std::string t = Text();
        t.replace(t.size() - Fragment.size(), Fragment.size(), Fragment);
        return t;
    }();
    return text;
}

const std::string& RunOfA() {
    static const std::string text(TextSize, 'a');
    return text;
}

// Both fragments are 500 bytes long and absent from RunOfA. The first agrees with the run for 499
// bytes when compared from the front, but fails at once from the back. The second has its b in the
// middle, so comparing from either end agrees for about 250 bytes first.
const std::string LongNoMatch = std::string(499, 'a') + "b";
const std::string LongMiddleB = std::string(250, 'a') + "b" + std::string(249, 'a');

// Candidates on every fourth byte, each agreeing for 80 bytes: the filter gives way to the
// fallback search.
const std::string& PeriodicText() {
    static const std::string text = [] {
        std::string t;
        t.reserve(TextSize);
        // TextSize is a multiple of 4, so the loop stops at exactly that size, with a whole period
        // at the end.
        while (t.size() < TextSize) {
            t += "aaab";
        }
        return t;
    }();
    return text;
}

// Twenty periods, then a block whose c stands at index 83, where the text has a b for a candidate
// at the start of a period. The text contains no c, so the fragment is never found.
std::string PeriodicFragment() {
    std::string f;
    for (int i = 0; i < 20; ++i) {
        f += "aaab";
    }
    return f + "aaacaaab";
}

// Returns a private copy of the text with count fragments spread evenly and the size unchanged.
// The fragments stay intact only while the step is at least 14 bytes: a million occurrences give
// 67108864 / 1000000 = 67.
std::string TextWithOccurrences(std::size_t count) {
    std::string t = Text();
    // Avoids the division by zero below.
    if (count == 0) {
        return t;
    }
    const std::size_t step = t.size() / count;
    for (std::size_t i = 0; i < count; ++i) {
        t.replace(i * step, Fragment.size(), Fragment);
    }
    return t;
}

// Call this after the timing loop, when iterations() is the number of rounds actually run.
void Processed(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void FindIn(benchmark::State& state, const std::string& content, const std::string& fragment) {
    for (auto _ : state) {
        // Without DoNotOptimize the compiler could drop a search whose result nobody uses.
        benchmark::DoNotOptimize(FindFragment(fragment, content));
    }
    Processed(state, content.size());
}

void MemmemIn(benchmark::State& state, const std::string& content, const std::string& fragment) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            memmem(content.data(), content.size(), fragment.data(), fragment.size()));
    }
    Processed(state, content.size());
}

// Neither input passed here contains a zero byte, so memchr reads to the end and shows how fast a
// plain scan of the same memory can be.
void MemchrIn(benchmark::State& state, const std::string& content) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memchr(content.data(), 0, content.size()));
    }
    Processed(state, content.size());
}

void BM_Text_FindFragment(benchmark::State& s) {
    FindIn(s, Text(), Fragment);
}
void BM_Text_memmem(benchmark::State& s) {
    MemmemIn(s, Text(), Fragment);
}
void BM_Text_memchr(benchmark::State& s) {
    MemchrIn(s, Text());
}
void BM_TextMatchAtEnd_FindFragment(benchmark::State& s) {
    FindIn(s, TextWithMatchAtEnd(), Fragment);
}
void BM_TextMatchAtEnd_memmem(benchmark::State& s) {
    MemmemIn(s, TextWithMatchAtEnd(), Fragment);
}
void BM_RunOfA_499aB_FindFragment(benchmark::State& s) {
    FindIn(s, RunOfA(), LongNoMatch);
}
void BM_RunOfA_499aB_memmem(benchmark::State& s) {
    MemmemIn(s, RunOfA(), LongNoMatch);
}
void BM_RunOfA_250aB249a_FindFragment(benchmark::State& s) {
    FindIn(s, RunOfA(), LongMiddleB);
}
void BM_RunOfA_250aB249a_memmem(benchmark::State& s) {
    MemmemIn(s, RunOfA(), LongMiddleB);
}
void BM_Periodic_FindFragment(benchmark::State& s) {
    FindIn(s, PeriodicText(), PeriodicFragment());
}
void BM_Periodic_memmem(benchmark::State& s) {
    MemmemIn(s, PeriodicText(), PeriodicFragment());
}
void BM_RunOfA_memchr(benchmark::State& s) {
    MemchrIn(s, RunOfA());
}

void BM_ReplaceAllFragments(benchmark::State& state) {
    // The argument is the number of occurrences. This copy is made before the loop, so its cost is
    // not timed.
    const std::string content = TextWithOccurrences(static_cast<std::size_t>(state.range(0)));
    // One byte longer than the fragment, so the result outgrows the content by one byte per
    // occurrence: a million more bytes for a million hits.
    const std::string replacement = "Zauberlehrlinge";
    for (auto _ : state) {
        // The result is created and destroyed within each round, so allocating and freeing it
        // count towards the time.
        std::string result = ReplaceAllFragments(content, Fragment, replacement);
        benchmark::DoNotOptimize(result.data());
    }
    Processed(state, content.size());
}

// memcpy into a buffer whose pages are already mapped.
void BM_memcpy_WarmTarget(benchmark::State& state) {
    const std::string& content = Text();
    std::string target(content.size(), '\0');
    for (auto _ : state) {
        std::memcpy(target.data(), content.data(), content.size());
        // Makes the compiler assume the target is read, so the copy cannot be removed.
        benchmark::ClobberMemory();
    }
    Processed(state, content.size());
}

// memcpy into fresh memory, as a new result must be.
void BM_memcpy_FreshTarget(benchmark::State& state) {
    const std::string& content = Text();
    for (auto _ : state) {
        // glibc maps a block this large directly and unmaps it on free, so each round pays again
        // for faulting in its pages.
        void* target = std::malloc(content.size());
        std::memcpy(target, content.data(), content.size());
        benchmark::DoNotOptimize(target);
        std::free(target);
    }
    Processed(state, content.size());
}

} // namespace

BENCHMARK(BM_Text_FindFragment);
BENCHMARK(BM_Text_memmem);
BENCHMARK(BM_Text_memchr);
BENCHMARK(BM_TextMatchAtEnd_FindFragment);
BENCHMARK(BM_TextMatchAtEnd_memmem);
BENCHMARK(BM_RunOfA_499aB_FindFragment);
BENCHMARK(BM_RunOfA_499aB_memmem);
BENCHMARK(BM_RunOfA_250aB249a_FindFragment);
BENCHMARK(BM_RunOfA_250aB249a_memmem);
BENCHMARK(BM_RunOfA_memchr);
BENCHMARK(BM_Periodic_FindFragment);
BENCHMARK(BM_Periodic_memmem);
// Runs without any hit, with sparse hits about 67,000 bytes apart, and with dense hits 67 bytes
// apart.
BENCHMARK(BM_ReplaceAllFragments)->Arg(0)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_memcpy_WarmTarget);
BENCHMARK(BM_memcpy_FreshTarget);

BENCHMARK_MAIN();
