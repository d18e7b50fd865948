/*
 * Checks run_command, which decodes a call's JSON body into a typed payload, runs a command body
 * as a task on a TaskRuntime and reports through the call's Responder. FrameTest::call builds each
 * shell::Call with an AnswerResponder that records the outcome in an Answer, so the test thread
 * can block until a worker answers and then count the answers. ProbePayload and its RecordFields
 * entry give the decoder nested, optional, defaulted and 64-bit fields, and echo_body hands them
 * back so the decoding shows in the answer text. SetUp registers an AppState first; bodies_run and
 * job_gate are globals shared by test and command bodies.
 */
#include "commands/support/frame.h"

#include "support/temp_folder.h"
#include "support/thread_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace quibel::commands {

// Payload for echo_body: a nested record, an optional, a field with an in-class default and a
// signed 64-bit number, so one type reaches every decoding rule the cases check.
struct ProbePayload {
    std::string name;
    MailServer server;
    std::optional<std::string> note;
    std::uint32_t count = 5;
    std::int64_t when = 0;
};

}  // namespace quibel::commands

// Registers ProbePayload's fields for the decoder; the tuple order is also the element order of
// the array form, so ["n", ["h", 25, "none"], "x", 7, 9] becomes name n, a server decoded from the
// inner array, note x, count 7 and when 9, while a sixth element is refused as more than 5.
template <>
struct quibel::json::RecordFields<quibel::commands::ProbePayload> {
    using P = quibel::commands::ProbePayload;
    static constexpr std::string_view name = "ProbePayload";
    static constexpr auto fields = std::tuple{
        field("name", &P::name),     field("server", &P::server), field("note", &P::note),
        defaulted("count", &P::count), field("when", &P::when)};
};

namespace quibel::commands {
namespace {

using namespace std::chrono_literals;

// Waits for the one answer of a call; the timeout only guards against a hang.
class Answer {
public:
    // Counts every answer instead of keeping a flag, so the tests can assert exactly one;
    // notify_all wakes wait on the test thread.
    void set(bool ok, std::string text) {
        std::lock_guard lock(mutex_);
        ++answers_;
        ok_ = ok;
        text_ = std::move(text);
        changed_.notify_all();
    }
    // Returns false only if no answer came within 30 seconds; the predicate also covers wakeups
    // that arrive without a set.
    bool wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 30s, [&] { return answers_ > 0; });
    }
    int answers() {
        std::lock_guard lock(mutex_);
        return answers_;
    }
    bool ok() { std::lock_guard lock(mutex_); return ok_; }
    std::string text() { std::lock_guard lock(mutex_); return text_; }

private:
    // Guards answers_, ok_ and text_, which worker threads write and the test thread reads.
    std::mutex mutex_;
    std::condition_variable changed_;
    int answers_ = 0;
    bool ok_ = false;
    std::string text_;
};

class AnswerResponder : public shell::Responder {
public:
    explicit AnswerResponder(Answer& answer) : answer_(answer) {}
    void resolve(std::string json_text) override { answer_.set(true, std::move(json_text)); }
    void reject(std::string message) override { answer_.set(false, std::move(message)); }

private:
    // Held by reference, not owned: the Answer must outlive every resolve or reject, and the tests
    // keep it alive by waiting on it.
    Answer& answer_;
};

using test_support::Gate;

// Atomic because echo_body runs on runtime workers while the test thread reads the count; a failed
// decode leaves it unchanged.
std::atomic<int> bodies_run{0};
Gate* job_gate = nullptr;

Task<Result<Value>> echo_body(AppState&, ProbePayload payload) {
    ++bodies_run;
    Value answer = {{"name", payload.name},
                    {"port", payload.server.port},
                    {"note", payload.note ? Value(*payload.note) : Value(nullptr)},
                    {"count", payload.count},
                    {"when", payload.when}};
    co_return answer;
}

// Hands a blocking lambda to run_blocking and suspends on it, so the jobs test can tell whether
// waiting for a job holds a runtime worker.
Task<Result<Value>> waits_for_job(AppState&) {
    auto pending = run_blocking([]() -> Result<int> {
        job_gate->pass();
        return 1;
    });
    auto outcome = co_await pending;
    if (!outcome) co_return outcome.take_error();
    co_return Value(nullptr);
}

Task<Result<Value>> answers_at_once(AppState&) { co_return Value("cached"); }

Task<Result<Value>> throws(AppState&) {
    throw std::runtime_error("index out of range");
    // Never reached, but this co_return makes the function a coroutine, so the exception is raised
    // inside the task's body rather than from the plain call that creates the task.
    co_return Value(nullptr);
}

// Answers a string holding a byte that is not valid UTF-8, to check the responder still gets JSON
// text.
Task<Result<Value>> bad_text(AppState&) { co_return Value(std::string("\xFF")); }

class FrameTest : public ::testing::Test {
protected:
    // run_command looks up the AppState in states_, so one must be registered before any call; an
    // empty registry gives the not-ready answer tested below.
    void SetUp() override {
        auto db = open_cache_database(":memory:");
        ASSERT_TRUE(db.ok());
        states_->manage(std::make_shared<AppState>(folder_ / "settings.json", AppConfig{},
                                                   std::move(*db)));
        bodies_run = 0;
    }
    shell::Call call(shell::CallBody body, Answer& answer) {
        shell::Call made;
        made.name = "probe";
        made.body = std::move(body);
        made.responder = std::make_unique<AnswerResponder>(answer);
        made.states = states_;
        return made;
    }

    // Two workers: the jobs test spawns three blocking jobs plus a quick read, more tasks than
    // workers.
    runtime::TaskRuntime runtime_{2};
    std::shared_ptr<shell::StateRegistry> states_ = std::make_shared<shell::StateRegistry>();
    test_support::TempFolder folder_;
};

struct FrameCase {
    const char* name;
    shell::CallBody body;
    bool ok;
    std::string answer;
};

// Each row gets its own Answer; a failing row must still answer exactly once and never reach
// echo_body.
TEST_F(FrameTest, ArgumentsAreDecodedStrictlyBeforeTheBodyRuns) {
    const std::string server = R"("server": {"host": "h", "port": 993})";
    const std::string wrap = "invalid args `payload` for command `probe`: ";
    // In the repeated-key row the earlier name 5 is dropped without a type check, since on its own
    // it would be refused; the overflow row is 2^63, one above the i64 maximum, and 70000 is above
    // the u16 maximum of 65535.
    const std::vector<FrameCase> cases = {
        {"record with defaults", R"({"payload": {"name": "n", )" + server + R"(, "when": -4}})",
         true, R"({"name":"n","port":993,"note":null,"count":5,"when":-4})"},
        {"extra keys beside and inside",
         R"({"other": 1, "payload": {"x": [], "name": "n", )" + server + R"(, "when": 0}})", true,
         R"({"name":"n","port":993,"note":null,"count":5,"when":0})"},
        {"repeated key, last wins",
         R"({"payload": {"name": 5, "name": "b", )" + server + R"(, "when": 1}})", true,
         R"({"name":"b","port":993,"note":null,"count":5,"when":1})"},
        {"as an array", R"({"payload": ["n", ["h", 25, "none"], "x", 7, 9]})", true,
         R"({"name":"n","port":25,"note":"x","count":7,"when":9})"},
        {"array one element too many", R"({"payload": ["n", ["h", 25], null, 7, 9, 10]})", false,
         wrap + "invalid length 6, expected struct ProbePayload with 5 elements"},
        {"bytes", shell::RawBytes{1, 2, 3}, false,
         wrap + "command probe expected a value for key payload but the IPC call used a bytes payload"},
        {"no payload", R"({"input": {}})", false, wrap + "command probe missing required key payload"},
        {"body not an object", "[1]", false, wrap + "command probe missing required key payload"},
        {"payload null", R"({"payload": null})", false,
         wrap + "invalid type: null, expected struct ProbePayload"},
        {"port 70000", R"({"payload": {"name": "n", "server": {"host": "h", "port": 70000}}})",
         false, wrap + "invalid value: integer `70000`, expected u16"},
        {"missing field", R"({"payload": {)" + server + R"(, "when": 0}})", false,
         wrap + "missing field `name`"},
        {"default refuses null",
         R"({"payload": {"name": "n", )" + server + R"(, "count": null, "when": 0}})", false,
         wrap + "invalid type: null, expected u32"},
        {"text where a number is due",
         R"({"payload": {"name": "n", )" + server + R"(, "when": "0"}})", false,
         wrap + "invalid type: string \"0\", expected i64"},
        {"i64 overflow",
         R"({"payload": {"name": "n", )" + server + R"(, "when": 9223372036854775808}})", false,
         wrap + "invalid value: integer `9223372036854775808`, expected i64"},
        {"fraction", R"({"payload": {"name": "n", )" + server + R"(, "when": 1.5}})", false,
         wrap + "invalid type: floating point `1.5`, expected i64"},
        {"number where text is due", R"({"payload": {"name": 5, )" + server + R"(, "when": 0}})",
         false, wrap + "invalid type: integer `5`, expected a string"},
    };
    for (const auto& row : cases) {
        Answer answer;
        const int before = bodies_run;
        runtime_.spawn(run_command(call(row.body, answer), "payload", echo_body));
        ASSERT_TRUE(answer.wait()) << row.name;
        EXPECT_EQ(answer.ok(), row.ok) << row.name;
        EXPECT_EQ(answer.text(), row.answer) << row.name;
        // 1 on success, 0 on failure: decode errors must stop before the body runs.
        EXPECT_EQ(bodies_run - before, row.ok ? 1 : 0) << row.name;
        EXPECT_EQ(answer.answers(), 1) << row.name;
    }
}

TEST_F(FrameTest, EveryPathAnswersOnce) {
    struct Row {
        const char* name;
        PlainCommandBody body;
        bool ok;
        std::string answer;
    };
    const std::vector<Row> rows = {
        {"value", answers_at_once, true, "\"cached\""},
        {"body throws", throws, false,
         "The background task stopped unexpectedly: index out of range"},
        // Still JSON: the byte that is not UTF-8 shows as U+FFFD.
        {"answer with a byte that is not UTF-8", bad_text, true, "\"\xEF\xBF\xBD\""},
    };
    for (const auto& row : rows) {
        Answer answer;
        // A plain body takes no payload key, so the empty object is enough.
        runtime_.spawn(run_command(call(std::string("{}"), answer), row.body));
        ASSERT_TRUE(answer.wait()) << row.name;
        EXPECT_EQ(answer.ok(), row.ok) << row.name;
        EXPECT_EQ(answer.text(), row.answer) << row.name;
    }

    Answer no_state;
    auto orphan = call(std::string("{}"), no_state);
    // A registry holding no AppState: the body cannot be given one, so the call is rejected with
    // the not-ready sentence.
    orphan.states = std::make_shared<shell::StateRegistry>();
    runtime_.spawn(run_command(std::move(orphan), answers_at_once));
    ASSERT_TRUE(no_state.wait());
    EXPECT_EQ(no_state.text(), "The application is not ready yet.");
}

// Three commands wait on jobs held at the gate while only two runtime workers exist; the quick
// read answering first shows a waiting command does not keep its worker.
TEST_F(FrameTest, CommandsWaitingForJobsNeitherBlockEachOtherNorAQuickRead) {
    Gate gate;
    job_gate = &gate;
    Answer slow[3];
    for (auto& answer : slow)
        runtime_.spawn(run_command(call(std::string("{}"), answer), waits_for_job));
    Answer quick;
    runtime_.spawn(run_command(call(std::string("{}"), quick), answers_at_once));
    ASSERT_TRUE(quick.wait()) << "a cached read must answer while three jobs wait on two workers";
    EXPECT_EQ(quick.text(), "\"cached\"");
    // The gate is still shut, so an answer here would mean a job got past it early.
    for (auto& answer : slow) EXPECT_EQ(answer.answers(), 0);
    gate.open();
    for (auto& answer : slow) {
        ASSERT_TRUE(answer.wait());
        EXPECT_EQ(answer.text(), "null");
    }
}

}  // namespace
}  // namespace quibel::commands
