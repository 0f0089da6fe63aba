// Two windows (orvane_soak_agent processes) edit a project each, share one
// recovery folder, and answer for themselves when their file changes on
// disk, while this test rewrites their files behind their backs and kills
// both at random points. Afterwards every project file and snapshot is a whole
// version someone wrote, and the next start restores each snapshot whole.
//
// Each round has its own seed; a failure names it, and ORVANE_SOAK_SEED=N
// runs that round alone.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <array>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/json.h"
#include "dialog_driver.h"
#include "domain/examples.h"
#include "fixtures.h"
#include "test_files.h"
#include "ui/app.h"
#include "ui/autosave.h"
#include "ui/main_window.h"

namespace fs = std::filesystem;

namespace orvane::ui {
namespace {

using testing::DialogDriver;
using testing::window_recovering_into;
using testing_support::read_text;
using testing_support::write_text;

constexpr int ROUNDS = 30;
constexpr unsigned FIRST_SEED = 7000;
// Operations an agent gets before it is killed, and rewrites of its file meanwhile.
constexpr long FEWEST_OPS = 20;
constexpr long MOST_OPS = 100;
constexpr int MOST_REWRITES = 4;

std::string sha256(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

bool is_temp_name(const std::string& name) {
    return name.rfind(".orvane_", 0) == 0 && name.size() > 4 &&
           name.compare(name.size() - 4, 4, ".tmp") == 0;
}

struct Figures {
    long operations = 0;
    long kills = 0;
    long rewrites = 0;
    long saves = 0;
    long restored = 0;
    long refused = 0;
    long questions = 0;
    long leftovers = 0;
    long violations = 0;
};

struct Agent {
    std::string tag;
    unsigned seed = 0;
    fs::path file;  // given to it
    fs::path open;  // the file it edits: its own, or that of a snapshot it recovered
    std::optional<std::string> recovered;  // hash of the project its start recovered
    fs::path log;
    fs::path errors;
    QProcess process;
    long kill_at = 0;
    bool kill_while_writing = false;  // at the first write from kill_at on
    std::deque<long> rewrite_at;
    long last_op = 0;
    bool done = false;
    std::set<std::string> saves;      // from its log
    std::set<std::string> snapshots;  // from its log
    int versions = 0;
};

// A project that only this rewrite writes: a chain of heaters.
Project version_written_elsewhere(const Agent& a, int number, std::mt19937& rng) {
    Project p;
    p.title = "Rewritten elsewhere: " + a.tag + " #" + std::to_string(number) + " (seed " +
              std::to_string(a.seed) + ")";
    const int count = 1 + static_cast<int>(rng() % 6);
    std::string previous;
    for (int i = 0; i < count; ++i) {
        const Component& heater =
            p.add_component("Heater", 144.0 * i, 96.0 * static_cast<double>(rng() % 4));
        if (!previous.empty())
            p.add_connection(previous, 0, heater.id, 0);
        previous = heater.id;
    }
    return p;
}

class SoakRound {
  public:
    SoakRound(const fs::path& folder, unsigned seed, Figures& figures)
        : _folder(folder), _seed(seed), _rng(seed), _figures(figures) {}

    void run() {
        const fs::path projects = _folder / "projects";
        const fs::path recovery = _folder / "recovery";
        fs::create_directories(projects);
        for (std::size_t i = 0; i < _agents.size(); ++i) {
            Agent& a = _agents[i];
            a.tag = i == 0 ? "a" : "b";
            a.seed = _seed * 2 + static_cast<unsigned>(i);
            a.file = projects / (a.tag + ".orvane");
            a.log = _folder / (a.tag + ".log");
            a.errors = _folder / (a.tag + ".err");
            Project start =
                i == 0 ? examples::build_t1_ideal_rankine() : examples::make_rankine_sample();
            start.title = "Plant " + a.tag + " (seed " + std::to_string(_seed) + ")";
            const std::string bytes = project_file_text(start);
            // The agents compare the file with their own serialization.
            ASSERT_EQ(project_file_text(read_project_text(bytes)), bytes);
            write_text(a.file, bytes);
            _initial[a.file] = sha256(bytes);
            a.kill_at = std::uniform_int_distribution<long>(FEWEST_OPS, MOST_OPS)(_rng);
            a.kill_while_writing = std::bernoulli_distribution(0.5)(_rng);
            std::set<long> at;
            const int rewrites = std::uniform_int_distribution<int>(1, MOST_REWRITES)(_rng);
            for (int r = 0; r < rewrites; ++r)
                at.insert(std::uniform_int_distribution<long>(1, a.kill_at)(_rng));
            a.rewrite_at.assign(at.begin(), at.end());
        }
        for (Agent& a : _agents)
            start(a, recovery);
        if (::testing::Test::HasFatalFailure())
            return;
        drive();
        for (Agent& a : _agents)
            read_log(a);
        check_recovered_at_start();
        check_project_files(projects);
        check_snapshots(recovery);
        restore_snapshots(recovery);
    }

  private:
    void fail(const std::string& why) {
        ++_figures.violations;
        ADD_FAILURE() << "seed " << _seed << ": " << why;
    }

    void start(Agent& a, const fs::path& recovery) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        a.process.setProcessEnvironment(env);
        a.process.setStandardErrorFile(QString::fromStdString(a.errors.string()));
        a.process.start(
            ORVANE_SOAK_AGENT,
            {QString::fromStdString(a.file.string()), QString::fromStdString(recovery.string()),
             QString::fromStdString(a.log.string()), QString::number(a.seed)});
        ASSERT_TRUE(a.process.waitForStarted(30000));
    }

    // Reads both agents' reports as they come, rewriting and killing at the
    // planned operations, until both are gone.
    void drive() {
        QEventLoop wake;
        QTimer silence;
        silence.setSingleShot(true);
        QObject::connect(&silence, &QTimer::timeout, &wake, &QEventLoop::quit);
        for (Agent& a : _agents) {
            QObject::connect(&a.process, &QProcess::readyReadStandardOutput, &wake,
                             &QEventLoop::quit);
            QObject::connect(&a.process, &QProcess::finished, &wake, &QEventLoop::quit);
        }
        for (;;) {
            bool progressed = false;
            bool running = false;
            for (Agent& a : _agents) {
                while (!a.done && a.process.canReadLine()) {
                    report(a, QString::fromUtf8(a.process.readLine()).trimmed(), true);
                    progressed = true;
                }
                if (!a.done && a.process.state() == QProcess::NotRunning) {
                    drain(a);
                    fail("agent " + a.tag + " ended by itself (exit code " +
                         std::to_string(a.process.exitCode()) + ", status " +
                         std::to_string(a.process.exitStatus()) + "): " + read_text(a.errors));
                    a.done = true;
                }
                running = running || !a.done;
            }
            if (!running)
                return;
            if (progressed)
                continue;
            silence.start(60000);
            wake.exec();
            if (!silence.isActive()) {
                fail("the agents said nothing for a minute");
                for (Agent& a : _agents)
                    if (!a.done)
                        kill(a);
                return;
            }
            silence.stop();
        }
    }

    // One line of an agent's output; `act` rewrites and kills as planned.
    void report(Agent& a, const QString& line, bool act) {
        if (line.startsWith("ready ")) {
            const QStringList words = line.mid(6).split(" recovered ");
            a.open = fs::weakly_canonical(words[0].toStdString());
            if (words.size() == 2)
                a.recovered = words[1].toStdString();
            return;
        }
        // Writing and reloading are when a kill or another program's write
        // hurts most.
        if (line == "saving" || line == "snapshotting" || line == "dialog reload") {
            if (line == "dialog reload")
                ++_figures.questions;
            if (act && a.kill_while_writing && line != "dialog reload" && a.last_op >= a.kill_at)
                kill(a);
            else if (act && line != "snapshotting" && std::bernoulli_distribution(0.3)(_rng))
                rewrite(a);
            return;
        }
        if (line.startsWith("dialog ")) {
            if (line != "dialog recover" && line != "dialog decline")
                ++_figures.questions;
            return;
        }
        if (line.startsWith("violation ")) {
            fail("agent " + a.tag + ": " + line.mid(10).toStdString());
            return;
        }
        if (!line.startsWith("op ")) {
            fail("agent " + a.tag + " said " + line.toStdString());
            return;
        }
        const QStringList words = line.split(' ');
        a.last_op = words.value(1).toLong();
        const QString what = words.value(2);
        if (what == "save")
            ++_figures.saves;
        else if (what == "malformed-refused")
            ++_figures.refused;
        if (!act)
            return;
        while (!a.rewrite_at.empty() && a.last_op >= a.rewrite_at.front()) {
            a.rewrite_at.pop_front();
            rewrite(a);
        }
        if (a.last_op >= a.kill_at && !a.kill_while_writing)
            kill(a);
    }

    // Another program replaces the file: a temporary file renamed over it.
    void rewrite(Agent& a) {
        if (a.open.empty())
            return;  // not started yet
        const std::string bytes =
            project_file_text(version_written_elsewhere(a, ++a.versions, _rng));
        const fs::path temp =
            a.open.parent_path() / (".rewrite_" + a.tag + std::to_string(a.versions) + ".tmp");
        write_text(temp, bytes);
        fs::rename(temp, a.open);
        _external[a.open].insert(sha256(bytes));
        ++_figures.rewrites;
    }

    void kill(Agent& a) {
        a.process.kill();  // SIGKILL: no handler, no clean-up
        if (!a.process.waitForFinished(30000))
            fail("agent " + a.tag + " outlived SIGKILL");
        ++_figures.kills;
        a.done = true;
        drain(a);
    }

    // What an agent reported before it went still counts.
    void drain(Agent& a) {
        while (a.process.canReadLine())
            report(a, QString::fromUtf8(a.process.readLine()).trimmed(), false);
        _figures.operations += a.last_op;
    }

    void read_log(Agent& a) {
        const std::string text = read_text(a.log);
        std::size_t at = 0;
        for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = text.substr(at, end - at);
            const std::size_t space = line.find(' ');
            const std::string kind = line.substr(0, space);
            const std::string hash = space == std::string::npos ? "" : line.substr(space + 1);
            if (kind == "save")
                a.saves.insert(hash);
            else if (kind == "snapshot")
                a.snapshots.insert(hash);
            else
                fail("agent " + a.tag + " logged " + line);
        }
    }

    // The agents that edited a file (a killed agent's file may have been
    // taken over by the other's start).
    std::vector<Agent*> editors_of(const fs::path& file) {
        std::vector<Agent*> out;
        const fs::path canonical = fs::weakly_canonical(file);
        for (Agent& a : _agents)
            if (a.open == canonical)
                out.push_back(&a);
        return out;
    }

    // A start that recovered the other agent's snapshot got a project that
    // agent had at a tick.
    void check_recovered_at_start() {
        for (Agent& a : _agents) {
            if (!a.recovered)
                continue;
            ++_figures.restored;
            bool had = false;
            for (const Agent* other : editors_of(a.open))
                had = had || (other != &a && other->snapshots.count(*a.recovered));
            if (!had)
                fail("agent " + a.tag + " recovered a project no killed agent had at a tick");
        }
    }

    // Each project file holds the version it was opened with, one an agent
    // editing it saved or one written behind its back, whole; what the killed
    // saves left is only their temporary files, which are free to be swept.
    void check_project_files(const fs::path& projects) {
        for (const auto& [file, initial] : _initial) {
            const std::string bytes = read_text(file);
            const std::string hash = sha256(bytes);
            bool known = hash == initial || _external[file].count(hash);
            for (const Agent* a : editors_of(file))
                known = known || a->saves.count(hash);
            if (!known)
                fail(file.filename().string() + " holds " + std::to_string(bytes.size()) +
                     " bytes nobody wrote: " + bytes.substr(0, 300));
        }
        int left = 0;
        for (const auto& entry : fs::directory_iterator(projects)) {
            const std::string name = entry.path().filename().string();
            if (is_temp_name(name))
                ++left;
            else if (!_initial.count(entry.path()))
                fail("the project folder holds " + name);
        }
        _leftovers += left;
        if (remove_stale_temp_files(projects) != left)
            fail("a leftover temporary file in the project folder is still locked");
    }

    // Every snapshot file is a whole project its agent had at a tick, and its
    // note names the file that agent edited.
    void check_snapshots(const fs::path& recovery) {
        static const std::regex slot_file(R"(autosave(-[0-9]+)?\.(orvane|meta\.json|lock))");
        for (const auto& entry : fs::directory_iterator(recovery)) {
            const std::string name = entry.path().filename().string();
            if (is_temp_name(name)) {
                ++_leftovers;
                continue;
            }
            if (!std::regex_match(name, slot_file)) {
                fail("the recovery folder holds " + name);
                continue;
            }
            if (!name.ends_with(".orvane"))
                continue;
            const std::string bytes = read_text(entry.path());
            const std::string hash = sha256(bytes);
            try {
                check_project(read_project_text(bytes));
            } catch (const std::exception& e) {
                fail("the snapshot " + name + " does not load: " + e.what());
                continue;
            }
            const fs::path meta =
                recovery / (name.substr(0, name.size() - 7) + std::string(".meta.json"));
            std::vector<Agent*> owners = {&_agents[0], &_agents[1]};
            if (fs::exists(meta)) {
                ++_offers_due;
                try {
                    const JsonValue note = parse_json(read_text(meta));
                    owners = editors_of(note.as_object().get("original_path")->as_string());
                } catch (const std::exception& e) {
                    fail("the note " + meta.filename().string() + " is not whole: " + e.what());
                    continue;
                }
                if (owners.empty()) {
                    fail("the note " + meta.filename().string() + " names no agent's file");
                    continue;
                }
            }
            bool had = false;
            for (const Agent* a : owners)
                had = had || a->snapshots.count(hash);
            if (!had)
                fail("the snapshot " + name + " is no state its agent had at a tick");
        }
        _figures.leftovers += _leftovers;
        // A killed agent was writing at most one file when it died.
        if (_leftovers > static_cast<long>(_agents.size()))
            fail(std::to_string(_leftovers) + " temporary files left by " +
                 std::to_string(_agents.size()) + " killed agents");
    }

    // The next starts offer each snapshot once and restore it whole, with the
    // file it belongs to; the start after them offers nothing.
    void restore_snapshots(const fs::path& recovery) {
        std::vector<std::unique_ptr<MainWindow>> starts;
        for (long start = 0; start <= _offers_due; ++start) {
            auto window = window_recovering_into(recovery);
            DialogDriver answers;
            if (start < _offers_due)
                answers.box(QMessageBox::Yes);
            open_start_file_or_offer_recovery(*window, {"orvane"});
            if (start == _offers_due) {
                if (!answers.seen.empty())
                    fail("a snapshot was offered again: " + answers.seen[0].text.toStdString());
                break;
            }
            if (answers.seen.size() != 1 ||
                answers.seen[0].title != "Orvane - Recover unsaved work") {
                fail("start " + std::to_string(start) + " of " + std::to_string(_offers_due) +
                     " offered no snapshot");
                break;
            }
            const auto& path = window->document->file_path();
            const Project& restored = window->document->project();
            const std::vector<Agent*> owners = path ? editors_of(*path) : std::vector<Agent*>{};
            bool had = false;
            for (const Agent* a : owners)
                had = had || a->snapshots.count(sha256(project_file_text(restored)));
            if (owners.empty())
                fail("a restored snapshot lost its file: " + restored.title);
            else if (!had)
                fail("the restored project \"" + restored.title +
                     "\" is no state its agent had at a tick");
            try {
                check_project(restored);
            } catch (const std::exception& e) {
                fail(std::string("a restored snapshot cannot be saved: ") + e.what());
            }
            if (!window->document->is_dirty())
                fail("a restored snapshot counts as saved");
            ++_figures.restored;
            starts.push_back(std::move(window));
        }
        for (const auto& entry : fs::directory_iterator(recovery))
            if (is_temp_name(entry.path().filename().string()))
                fail("the start left " + entry.path().filename().string() +
                     " in the recovery folder");
    }

    fs::path _folder;
    unsigned _seed;
    std::mt19937 _rng;
    Figures& _figures;
    std::array<Agent, 2> _agents;
    std::map<fs::path, std::string> _initial;  // each project file as first written
    // The versions written behind the agents' backs, by file.
    std::map<fs::path, std::set<std::string>> _external;
    long _leftovers = 0;   // temporary files of killed writes
    long _offers_due = 0;  // snapshots with their note
};

struct Soak : testing_support::TempDirTest {};

TEST_F(Soak, TwoKilledWindowsLeaveWholeFilesAndSnapshotsWhateverHappensToTheirFiles) {
    std::vector<unsigned> seeds;
    if (const QByteArray chosen = qgetenv("ORVANE_SOAK_SEED"); !chosen.isEmpty())
        seeds.push_back(chosen.toUInt());
    else
        for (int r = 0; r < ROUNDS; ++r)
            seeds.push_back(FIRST_SEED + static_cast<unsigned>(r));
    Figures figures;
    for (const unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (ORVANE_SOAK_SEED=" + std::to_string(seed) +
                     " runs this round alone)");
        SoakRound round(dir_ / ("seed" + std::to_string(seed)), seed, figures);
        round.run();
        if (HasFatalFailure())
            break;
    }
    std::printf(
        "soak: %zu rounds, %ld operations, %ld kills, %ld external rewrites, %ld saves, %ld "
        "snapshots offered and restored, %ld malformed pastes refused, %ld file-changed questions "
        "answered, %ld temporary files of killed writes swept, %ld violations\n",
        seeds.size(), figures.operations, figures.kills, figures.rewrites, figures.saves,
        figures.restored, figures.refused, figures.questions, figures.leftovers,
        figures.violations);
    EXPECT_EQ(figures.violations, 0);
}

}  // namespace
}  // namespace orvane::ui
