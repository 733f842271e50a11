#include "run_store.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

namespace korva::lab {

namespace {

constexpr const char* kColumns =
    "id, machine, started, ended, outcome, shape, length, width, cut_width, kerf, lift_height, "
    "cut_depth, x_moving_speed, x_cutting_speed, y_moving_speed, y_cutting_speed, "
    "z_moving_speed, z_cutting_speed, slices_planned, slices_done, port, started_utc, ended_utc";

struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

Statement prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("history: ") + sqlite3_errmsg(db));
    return Statement(raw);
}

void bindText(sqlite3_stmt* s, int at, const std::string& text) {
    sqlite3_bind_text(s, at, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void bindNumber(sqlite3_stmt* s, int at, const std::optional<double>& n) {
    if (n)
        sqlite3_bind_double(s, at, *n);
    else
        sqlite3_bind_null(s, at);
}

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
        runs.push_back(std::move(row));
    }
    return runs;
}

}  // namespace

RunStore::RunStore(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot open the history " + file.string() + ": " + why);
    }
    sqlite3_busy_timeout(db_, 2000);
    try {
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        exec(
            "CREATE TABLE IF NOT EXISTS runs ("
            " id INTEGER PRIMARY KEY, machine TEXT NOT NULL, started TEXT NOT NULL,"
            " ended TEXT, outcome TEXT, shape TEXT, length REAL, width REAL, cut_width REAL,"
            " kerf REAL, lift_height REAL, cut_depth REAL, x_moving_speed REAL,"
            " x_cutting_speed REAL, y_moving_speed REAL, y_cutting_speed REAL,"
            " z_moving_speed REAL, z_cutting_speed REAL, slices_planned INTEGER,"
            " slices_done INTEGER, port TEXT, started_utc INTEGER, ended_utc INTEGER,"
            " received_ms INTEGER, UNIQUE(machine, started))");
        exec("CREATE INDEX IF NOT EXISTS runs_by_start ON runs(started_utc)");
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

RunStore::~RunStore() {
    sqlite3_close(db_);
}

void RunStore::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string why = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("history: " + why);
    }
}

bool RunStore::add(const std::string& machine, const RunRecord& r, std::int64_t receivedMs) {
    std::lock_guard lock(mutex_);
    auto s = prepare(db_,
                     "INSERT OR IGNORE INTO runs (machine, started, ended, outcome, shape, length,"
                     " width, cut_width, kerf, lift_height, cut_depth, x_moving_speed,"
                     " x_cutting_speed, y_moving_speed, y_cutting_speed, z_moving_speed,"
                     " z_cutting_speed, slices_planned, slices_done, port, started_utc,"
                     " ended_utc, received_ms) VALUES"
                     " (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    sqlite3_stmt* st = s.get();
    bindText(st, 1, machine);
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
    for (int i = 0; i < 6; ++i) bindNumber(st, 12 + i, r.speeds[static_cast<std::size_t>(i)]);
    sqlite3_bind_int64(st, 18, r.slicesPlanned);
    sqlite3_bind_int64(st, 19, r.slicesDone);
    bindText(st, 20, r.port);
    sqlite3_bind_int64(st, 21, r.startedUtc);
    sqlite3_bind_int64(st, 22, r.endedUtc);
    sqlite3_bind_int64(st, 23, receivedMs);
    if (sqlite3_step(st) != SQLITE_DONE)
        throw std::runtime_error(std::string("history: ") + sqlite3_errmsg(db_));
    return sqlite3_changes(db_) > 0;
}

std::vector<StoredRun> RunStore::since(std::int64_t fromUtc, std::size_t limit) const {
    std::lock_guard lock(mutex_);
    auto s = prepare(db_, std::string("SELECT ") + kColumns +
                              " FROM runs WHERE started_utc >= ?"
                              " ORDER BY started_utc DESC, machine LIMIT ?");
    sqlite3_bind_int64(s.get(), 1, fromUtc);
    sqlite3_bind_int64(s.get(), 2, static_cast<std::int64_t>(limit));
    return readAll(s.get());
}

std::vector<StoredRun> RunStore::page(std::int64_t afterId, std::size_t limit) const {
    std::lock_guard lock(mutex_);
    auto s = prepare(
        db_, std::string("SELECT ") + kColumns + " FROM runs WHERE id > ? ORDER BY id LIMIT ?");
    sqlite3_bind_int64(s.get(), 1, afterId);
    sqlite3_bind_int64(s.get(), 2, static_cast<std::int64_t>(limit));
    return readAll(s.get());
}

std::int64_t RunStore::count() const {
    std::lock_guard lock(mutex_);
    auto s = prepare(db_, "SELECT COUNT(*) FROM runs");
    return sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : 0;
}

}  // namespace korva::lab
