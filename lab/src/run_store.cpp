/*
 * Keeps the run history in one SQLite file through two connections: writer_ takes inserts and
 * deletes under writeMutex_, reader_ serves queries under readMutex_, and the WAL journal lets a
 * read go on while a write commits. open() checks the folder and file, refuses or sets aside a
 * damaged file, creates or upgrades the table and indexes, opens the reader and loads count_.
 * Queries join kColumns with where(), bindRange() fills the placeholders in that same order, and
 * readAll() maps each row back by position; addAll and prune move count_ by the rows they actually
 * add or remove.
 */
#include "run_store.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace korva::lab {

namespace {

// readAll() reads these by position (id is 0, the six speeds are 12 to 17, seq is 23), so a column
// added or moved here must move there too.
constexpr const char* kColumns =
    "id, machine, started, ended, outcome, shape, length, width, cut_width, kerf, lift_height, "
    "cut_depth, x_moving_speed, x_cutting_speed, y_moving_speed, y_cutting_speed, "
    "z_moving_speed, z_cutting_speed, slices_planned, slices_done, port, started_utc, ended_utc, "
    "seq";

struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// A failure throws with the connection's SQLite message prefixed "history: "; the returned
// Statement finalizes itself when it leaves scope, also when a later bind or step throws.
Statement prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("history: ") + sqlite3_errmsg(db));
    return Statement(raw);
}

// For statements without result rows; SQLite's own error text is preferred over the connection's
// message and is freed before the throw.
void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string why = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw std::runtime_error("history: " + why);
    }
}

// SQLITE_TRANSIENT makes SQLite keep its own copy, so the value stays valid after `text` is gone;
// the explicit byte count keeps any embedded nul.
void bindText(sqlite3_stmt* s, int at, const std::string& text) {
    sqlite3_bind_text(s, at, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void bindNumber(sqlite3_stmt* s, int at, const std::optional<double>& n) {
    if (n)
        sqlite3_bind_double(s, at, *n);
    else
        sqlite3_bind_null(s, at);
}

// A NULL column comes back as an empty string; the length comes from the column's byte count, not
// from a terminating nul.
std::string columnText(sqlite3_stmt* s, int at) {
    const auto* text = sqlite3_column_text(s, at);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<std::size_t>(sqlite3_column_bytes(s, at)))
                : std::string();
}

std::optional<double> columnNumber(sqlite3_stmt* s, int at) {
    if (sqlite3_column_type(s, at) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(s, at);
}

// Steps to the end of the result, one StoredRun per row; seq is set only when its column is not
// NULL, so runs stored before numbering keep an empty seq.
std::vector<StoredRun> readAll(sqlite3_stmt* s) {
    std::vector<StoredRun> runs;
    while (sqlite3_step(s) == SQLITE_ROW) {
        StoredRun row;
        row.id = sqlite3_column_int64(s, 0);
        row.machine = columnText(s, 1);
        RunRecord& r = row.run;
        r.started = columnText(s, 2);
        r.ended = columnText(s, 3);
        r.outcome = columnText(s, 4);
        r.shape = columnText(s, 5);
        r.length = columnNumber(s, 6);
        r.width = columnNumber(s, 7);
        r.cutWidth = columnNumber(s, 8);
        r.kerf = columnNumber(s, 9);
        r.liftHeight = columnNumber(s, 10);
        r.cutDepth = columnNumber(s, 11);
        for (int i = 0; i < 6; ++i) r.speeds[static_cast<std::size_t>(i)] = columnNumber(s, 12 + i);
        r.slicesPlanned = sqlite3_column_int64(s, 18);
        r.slicesDone = sqlite3_column_int64(s, 19);
        r.port = columnText(s, 20);
        r.startedUtc = sqlite3_column_int64(s, 21);
        r.endedUtc = sqlite3_column_int64(s, 22);
        if (sqlite3_column_type(s, 23) != SQLITE_NULL) r.seq = sqlite3_column_int64(s, 23);
        runs.push_back(std::move(row));
    }
    return runs;
}

// " AND ..." for a range; its values are bound from `at` on.
std::string where(const RunRange& range) {
    // Placeholders for from and to, plus one for machine only when a machine is named; bindRange()
    // must get the same range so the placeholder count matches.
    return range.machine.empty() ? " started_utc >= ? AND started_utc < ?"
                                 : " started_utc >= ? AND started_utc < ? AND machine = ?";
}
// Returns the next free index so later placeholders follow on: starting at 1, a range with a
// machine returns 4, one without returns 3.
int bindRange(sqlite3_stmt* s, int at, const RunRange& range) {
    sqlite3_bind_int64(s, at++, range.from);
    sqlite3_bind_int64(s, at++, range.to);
    if (!range.machine.empty()) bindText(s, at++, range.machine);
    return at;
}

// SQLite may hand back a handle even when opening fails, so it is closed before the throw; a null
// handle means none could be allocated. The busy timeout lets one connection wait up to two
// seconds for the other's lock.
sqlite3* openFile(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error(why);
    }
    sqlite3_busy_timeout(db, 2000);
    return db;
}

// Why the file cannot be opened, in the words a lab's IT person acts on.
std::string whyNotUsable(const std::filesystem::path& file) {
    // An empty result means nothing in the file system stood in the way. A bare file name is
    // checked against the current folder; an existing file must be readable and writable, a
    // missing one needs a writable, searchable folder so SQLite can create it.
    std::error_code ec;
    const auto folder =
        file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    if (!std::filesystem::is_directory(folder, ec))
        return "the folder " + folder.string() + " is missing";
    if (std::filesystem::exists(file, ec)) {
        if (::access(file.c_str(), R_OK | W_OK) != 0) return "the file is read-only for this user";
    } else if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return "the file is missing and the folder " + folder.string() +
               " is read-only for this user";
    }
    return {};
}

std::string damageOf(sqlite3* db) {
    std::string found;
    try {
        auto s = prepare(db, "PRAGMA quick_check");
        while (sqlite3_step(s.get()) == SQLITE_ROW) {
            std::string line = columnText(s.get(), 0);
            if (line == "ok" || !found.empty()) continue;
            if (line.starts_with("*** in database main ***")) line.erase(0, 24);
            std::replace(line.begin(), line.end(), '\n', ' ');
            found = line.substr(
                line.find_first_not_of(' ') == std::string::npos ? 0 : line.find_first_not_of(' '));
        }
    } catch (const std::exception& e) {
        found = e.what();
    }
    return found;
}

}  // namespace

// Started 1000 and id 42 give "1000_42", which parse() turns back into the same cursor.
std::string RunCursor::text() const {
    return std::to_string(started) + "_" + std::to_string(id);
}

// Both halves around the first underscore must be whole integers with nothing left over: "1000_42"
// parses, while "1000_42x", "_42" and "1_2_3" give nullopt.
std::optional<RunCursor> RunCursor::parse(const std::string& text) {
    const auto bar = text.find('_');
    if (bar == std::string::npos) return std::nullopt;
    RunCursor cursor;
    const char* end = text.data() + text.size();
    auto a = std::from_chars(text.data(), text.data() + bar, cursor.started);
    auto b = std::from_chars(text.data() + bar + 1, end, cursor.id);
    if (a.ec != std::errc{} || a.ptr != text.data() + bar || b.ec != std::errc{} || b.ptr != end)
        return std::nullopt;
    return cursor;
}

RunStore::RunStore(const std::filesystem::path& file, bool repair) : file_(file) {
    open(repair);
}

void RunStore::open(bool repair) {
    if (const auto why = whyNotUsable(file_); !why.empty())
        throw std::runtime_error("cannot open the history " + file_.string() + ": " + why);
    try {
        writer_ = openFile(file_);
        exec(writer_, "PRAGMA journal_mode=WAL");
    } catch (const std::exception& e) {
        if (writer_) sqlite3_close(writer_);
        writer_ = nullptr;
        const std::string why = e.what();
        // Only a "not a database" error gets through, with writer_ left null, so the damage
        // handling below treats it as a damaged file; any other open failure ends here.
        if (why.find("not a database") == std::string::npos)
            throw std::runtime_error("cannot open the history " + file_.string() + ": " + why);
    }
    // A damaged file is never served as if whole: refused, or set aside.
    std::string damage = writer_ ? damageOf(writer_) : "file is not a database";
    // Without repair nothing is touched and the message names the move --repair would make. With
    // it the file is renamed to its name plus ".damaged-" and the current seconds since 1970, the
    // WAL and shared-memory side files follow when present (those two renames are not checked),
    // and a fresh file is opened in its place.
    if (!damage.empty()) {
        if (writer_) sqlite3_close(writer_);
        writer_ = nullptr;
        const std::string aside = file_.string() + ".damaged-" +
                                  std::to_string(static_cast<long long>(std::time(nullptr)));
        if (!repair)
            throw std::runtime_error("the history " + file_.string() + " is damaged (" + damage +
                                     "): start once with --repair to keep it as " + aside +
                                     " and begin a new one");
        std::error_code ec;
        std::filesystem::rename(file_, aside, ec);
        if (ec)
            throw std::runtime_error("cannot move the damaged history aside to " + aside + ": " +
                                     ec.message());
        for (const char* extra : {"-wal", "-shm"})
            std::filesystem::rename(file_.string() + extra, aside + extra, ec);
        std::fprintf(stderr,
                     "korva-lab: the damaged history (%s) is kept as %s; a new one begins\n",
                     damage.c_str(), aside.c_str());
        writer_ = openFile(file_);
        exec(writer_, "PRAGMA journal_mode=WAL");
    }
    try {
        exec(writer_, "PRAGMA synchronous=NORMAL");
        // UNIQUE(machine, started) is what makes a run delivered twice land once: addAll's INSERT
        // OR IGNORE skips the second copy.
        exec(writer_,
             "CREATE TABLE IF NOT EXISTS runs ("
             " id INTEGER PRIMARY KEY, machine TEXT NOT NULL, started TEXT NOT NULL,"
             " ended TEXT, outcome TEXT, shape TEXT, length REAL, width REAL, cut_width REAL,"
             " kerf REAL, lift_height REAL, cut_depth REAL, x_moving_speed REAL,"
             " x_cutting_speed REAL, y_moving_speed REAL, y_cutting_speed REAL,"
             " z_moving_speed REAL, z_cutting_speed REAL, slices_planned INTEGER,"
             " slices_done INTEGER, port TEXT, started_utc INTEGER, ended_utc INTEGER,"
             " received_ms INTEGER, seq INTEGER, UNIQUE(machine, started))");
        // Histories from before the saws numbered their runs gain the column.
        bool hasSeq = false;
        {
            // Column 1 of table_info is the column name; seq is added only when absent, since ADD
            // COLUMN fails on an existing column.
            auto s = prepare(writer_, "PRAGMA table_info(runs)");
            while (sqlite3_step(s.get()) == SQLITE_ROW) hasSeq |= columnText(s.get(), 1) == "seq";
        }
        if (!hasSeq) exec(writer_, "ALTER TABLE runs ADD COLUMN seq INTEGER");
        // runs_by_start serves ranges over all machines, runs_by_machine those of one machine, and
        // the partial runs_by_seq indexes only numbered runs for gaps().
        exec(writer_, "CREATE INDEX IF NOT EXISTS runs_by_start ON runs(started_utc)");
        exec(writer_, "CREATE INDEX IF NOT EXISTS runs_by_machine ON runs(machine, started_utc)");
        exec(writer_,
             "CREATE INDEX IF NOT EXISTS runs_by_seq ON runs(machine, seq) WHERE seq IS NOT NULL");
        // The reader opens only once the schema exists; count_ starts from the table's row count
        // so count() needs no query.
        reader_ = openFile(file_);
        auto s = prepare(writer_, "SELECT COUNT(*) FROM runs");
        count_ = sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : 0;
    } catch (const std::exception& e) {
        // The destructor does not run when the constructor throws, so these closes are the only
        // cleanup here; closing a null handle does nothing, which covers a reader never opened.
        sqlite3_close(reader_);
        sqlite3_close(writer_);
        throw std::runtime_error("cannot use the history " + file_.string() + ": " + e.what());
    }
}

RunStore::~RunStore() {
    sqlite3_close(reader_);
    sqlite3_close(writer_);
}

bool RunStore::add(const std::string& machine, const RunRecord& r, std::int64_t receivedMs) {
    std::vector<bool> isNew;
    addAll({NewRun{machine, r, receivedMs}}, isNew);
    return isNew.front();
}

void RunStore::addAll(const std::vector<NewRun>& runs, std::vector<bool>& isNew) {
    std::lock_guard lock(writeMutex_);
    isNew.assign(runs.size(), false);
    // BEGIN IMMEDIATE takes the write lock up front, so a busy file fails here, before any row; it
    // sits outside the try because a failed BEGIN leaves nothing to roll back.
    exec(writer_, "BEGIN IMMEDIATE");
    try {
        auto s = prepare(writer_,
                         "INSERT OR IGNORE INTO runs (machine, started, ended, outcome, shape,"
                         " length, width, cut_width, kerf, lift_height, cut_depth, x_moving_speed,"
                         " x_cutting_speed, y_moving_speed, y_cutting_speed, z_moving_speed,"
                         " z_cutting_speed, slices_planned, slices_done, port, started_utc,"
                         " ended_utc, received_ms, seq) VALUES"
                         " (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        sqlite3_stmt* st = s.get();
        std::int64_t added = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const RunRecord& r = runs[i].run;
            sqlite3_reset(st);
            bindText(st, 1, runs[i].machine);
            bindText(st, 2, r.started);
            bindText(st, 3, r.ended);
            bindText(st, 4, r.outcome);
            bindText(st, 5, r.shape);
            bindNumber(st, 6, r.length);
            bindNumber(st, 7, r.width);
            bindNumber(st, 8, r.cutWidth);
            bindNumber(st, 9, r.kerf);
            bindNumber(st, 10, r.liftHeight);
            bindNumber(st, 11, r.cutDepth);
            for (int k = 0; k < 6; ++k)
                bindNumber(st, 12 + k, r.speeds[static_cast<std::size_t>(k)]);
            sqlite3_bind_int64(st, 18, r.slicesPlanned);
            sqlite3_bind_int64(st, 19, r.slicesDone);
            bindText(st, 20, r.port);
            sqlite3_bind_int64(st, 21, r.startedUtc);
            sqlite3_bind_int64(st, 22, r.endedUtc);
            sqlite3_bind_int64(st, 23, runs[i].receivedMs);
            if (r.seq)
                sqlite3_bind_int64(st, 24, *r.seq);
            else
                sqlite3_bind_null(st, 24);
            if (sqlite3_step(st) != SQLITE_DONE)
                throw std::runtime_error(std::string("history: ") + sqlite3_errmsg(writer_));
            // sqlite3_changes is 0 when INSERT OR IGNORE skipped a (machine, started) already
            // stored, also one added earlier in this batch: two copies of a run in one call give
            // true, then false.
            isNew[i] = sqlite3_changes(writer_) > 0;
            added += isNew[i] ? 1 : 0;
        }
        // The insert is finalized before COMMIT so none of this transaction's statements is still
        // open; count_ grows only after the commit succeeds.
        s.reset();
        exec(writer_, "COMMIT");
        count_ += added;
    } catch (...) {
        // Any failure undoes the whole batch and clears isNew to all false before the error goes
        // on.
        sqlite3_exec(writer_, "ROLLBACK", nullptr, nullptr, nullptr);
        isNew.assign(runs.size(), false);
        throw;
    }
}

std::vector<StoredRun> RunStore::newest(const RunRange& range,
                                        const std::optional<RunCursor>& after,
                                        std::size_t limit) const {
    std::lock_guard lock(readMutex_);
    // The row-value test keeps runs with an earlier start, or the same start and a smaller id, so
    // paging by the last row's start and id neither skips nor repeats runs sharing a start.
    // Binding follows the text: range, cursor, limit.
    auto s = prepare(reader_, std::string("SELECT ") + kColumns + " FROM runs WHERE" +
                                  where(range) + (after ? " AND (started_utc, id) < (?, ?)" : "") +
                                  " ORDER BY started_utc DESC, id DESC LIMIT ?");
    int at = bindRange(s.get(), 1, range);
    if (after) {
        sqlite3_bind_int64(s.get(), at++, after->started);
        sqlite3_bind_int64(s.get(), at++, after->id);
    }
    sqlite3_bind_int64(s.get(), at, static_cast<std::int64_t>(limit));
    return readAll(s.get());
}

std::vector<StoredRun> RunStore::page(std::int64_t afterId, std::size_t limit,
                                      const RunRange& range) const {
    std::lock_guard lock(readMutex_);
    // The caller passes the last id it got, so each call starts where the previous one ended; the
    // id placeholder comes first, so the range binds from 2.
    auto s = prepare(reader_, std::string("SELECT ") + kColumns + " FROM runs WHERE id > ? AND" +
                                  where(range) + " ORDER BY id LIMIT ?");
    sqlite3_bind_int64(s.get(), 1, afterId);
    const int at = bindRange(s.get(), 2, range);
    sqlite3_bind_int64(s.get(), at, static_cast<std::int64_t>(limit));
    return readAll(s.get());
}

std::vector<RunGap> RunStore::gaps(const RunRange& range, std::size_t limit) const {
    std::lock_guard lock(readMutex_);
    // Each run with the saw's next number it sent; a hole overlaps the range
    // when the run before it started before its end and the one after it at
    // or after its start.
    auto s = prepare(reader_,
                     std::string("SELECT machine, seq + 1, next - 1 FROM (SELECT machine, seq,"
                                 " started_utc, LEAD(seq) OVER w AS next, LEAD(started_utc) OVER w"
                                 " AS next_start FROM runs WHERE seq IS NOT NULL") +
                         (range.machine.empty() ? "" : " AND machine = ?") +
                         " WINDOW w AS (PARTITION BY machine ORDER BY seq))"
                         " WHERE next > seq + 1 AND started_utc < ? AND next_start >= ?"
                         " ORDER BY machine, seq LIMIT ?");
    // Bound in text order: the machine inside the subquery, then range.to and range.from for the
    // outer test, then the limit. The window sees every numbered run of the machine, not only
    // those in the range, so neighbours just outside it still count. Seqs 4 then 7 give the gap
    // 5..6; a machine's highest seq has no next, so nothing is reported after it.
    int at = 1;
    if (!range.machine.empty()) bindText(s.get(), at++, range.machine);
    sqlite3_bind_int64(s.get(), at++, range.to);
    sqlite3_bind_int64(s.get(), at++, range.from);
    sqlite3_bind_int64(s.get(), at, static_cast<std::int64_t>(limit));
    std::vector<RunGap> out;
    while (sqlite3_step(s.get()) == SQLITE_ROW)
        out.push_back(RunGap{columnText(s.get(), 0), sqlite3_column_int64(s.get(), 1),
                             sqlite3_column_int64(s.get(), 2)});
    return out;
}

namespace {
// SUM over a comparison counts the rows where it holds; scalar MAX clamps each duration at 0, so
// started 100 and ended 90 adds nothing. tallyOf reads these seven in this order.
constexpr const char* kTallies =
    "COUNT(*), SUM(outcome = 'finished'), SUM(outcome = 'stopped'), SUM(outcome = 'line lost'),"
    " SUM(outcome = 'program exit'), SUM(slices_done), SUM(MAX(ended_utc - started_utc, 0))";

// A SUM over only NULLs comes back NULL, which sqlite3_column_int64 reads as 0.
RunTally tallyOf(sqlite3_stmt* s, int first) {
    RunTally t;
    t.runs = sqlite3_column_int64(s, first);
    t.finished = sqlite3_column_int64(s, first + 1);
    t.stopped = sqlite3_column_int64(s, first + 2);
    t.lineLost = sqlite3_column_int64(s, first + 3);
    t.programExit = sqlite3_column_int64(s, first + 4);
    t.slices = sqlite3_column_int64(s, first + 5);
    t.cuttingSeconds = sqlite3_column_int64(s, first + 6);
    return t;
}
}  // namespace

std::vector<RunTally> RunStore::perMachine(const RunRange& range) const {
    std::lock_guard lock(readMutex_);
    auto s = prepare(reader_, std::string("SELECT machine, ") + kTallies + " FROM runs WHERE" +
                                  where(range) + " GROUP BY machine ORDER BY machine");
    bindRange(s.get(), 1, range);
    std::vector<RunTally> out;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        out.push_back(tallyOf(s.get(), 1));
        out.back().machine = columnText(s.get(), 0);
    }
    return out;
}

std::vector<RunTally> RunStore::perDay(const RunRange& range, int tzMinutes) const {
    std::lock_guard lock(readMutex_);
    // Placeholder 1 shifts each start by the zone offset before the date is cut, so days end at
    // local midnight: tzMinutes 120 shifts by 7200 seconds and a run at 23:30 UTC counts on the
    // next day. The range therefore binds from 2, and tallies start at column 2.
    auto s = prepare(reader_,
                     std::string("SELECT strftime('%Y-%m-%d', started_utc + ?, 'unixepoch') AS day,"
                                 " machine, ") +
                         kTallies + " FROM runs WHERE" + where(range) +
                         " GROUP BY day, machine ORDER BY day, machine");
    sqlite3_bind_int64(s.get(), 1, std::int64_t{tzMinutes} * 60);
    bindRange(s.get(), 2, range);
    std::vector<RunTally> out;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        out.push_back(tallyOf(s.get(), 2));
        out.back().day = columnText(s.get(), 0);
        out.back().machine = columnText(s.get(), 1);
    }
    return out;
}

std::int64_t RunStore::prune(std::int64_t beforeUtc) {
    std::int64_t removed = 0;
    for (;;) {
        // A thousand at a time: the writer is never held for long.
        std::lock_guard lock(writeMutex_);
        // The lock is taken anew for each batch and each DELETE commits on its own, so adds go in
        // between. 2500 old runs go as 1000, 1000 and 500; exactly 2000 take a third round
        // deleting none. A failing batch throws, while earlier batches stay deleted and already
        // left count_.
        auto s = prepare(writer_,
                         "DELETE FROM runs WHERE id IN"
                         " (SELECT id FROM runs WHERE started_utc < ? LIMIT 1000)");
        sqlite3_bind_int64(s.get(), 1, beforeUtc);
        if (sqlite3_step(s.get()) != SQLITE_DONE)
            throw std::runtime_error(std::string("history: ") + sqlite3_errmsg(writer_));
        const int changed = sqlite3_changes(writer_);
        removed += changed;
        count_ -= changed;
        if (changed < 1000) return removed;
    }
}

}  // namespace korva::lab
