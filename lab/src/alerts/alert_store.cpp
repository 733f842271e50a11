/*
 * Keeps alert events, their deliveries and every delivery attempt in three SQLite tables. A
 * delivery is deleted with its event, and an attempt with its delivery. Each public method except
 * the constructor and destructor locks mutex_ for its whole body, so callers on different threads
 * take turns on the one connection. addEvent writes an event and its deliveries in one
 * transaction; due and nextDue read what is pending; recordAttempt and defer move a delivery on;
 * log and counts serve the pages; prune drops settled old events. SQLite failures surface as
 * std::runtime_error, and write transactions roll back before rethrowing.
 */
#include "alert_store.h"

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace korva::lab::alerts {

namespace {

// Finalizes the statement when its owning Statement goes out of scope, including when a step
// throws halfway through a method.
struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// Compiles one statement, throwing SQLite's own message on failure; the -1 length makes SQLite
// read up to the terminating NUL.
Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("alerts: ") + sqlite3_errmsg(db));
    return Statement(raw);
}

// Not `bind`: with a std::string argument, std::bind would win the call.
void put(sqlite3_stmt* s, int at, const std::string& text) {
    // The byte length is passed explicitly, so embedded NULs survive. SQLITE_TRANSIENT makes
    // SQLite copy the text, because temporaries such as std::string(deliveryStatusKey(...)) die
    // before the step.
    sqlite3_bind_text(s, at, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
void put(sqlite3_stmt* s, int at, std::int64_t n) {
    sqlite3_bind_int64(s, at, n);
}

// A NULL column reads as an empty string. The length comes from sqlite3_column_bytes rather than a
// NUL scan, so text with embedded NULs is kept whole.
std::string text(sqlite3_stmt* s, int at) {
    const auto* t = sqlite3_column_text(s, at);
    return t ? std::string(reinterpret_cast<const char*>(t),
                           static_cast<std::size_t>(sqlite3_column_bytes(s, at)))
             : std::string();
}

// Used only for statements that return no rows, so anything but SQLITE_DONE is treated as an
// error.
void done(sqlite3* db, sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE)
        throw std::runtime_error(std::string("alerts: ") + sqlite3_errmsg(db));
}

// Indexed by the enum's value, so the order must stay Pending, Sent, Failed, Quiet. These strings
// are what the SQL below compares against ('pending', 'failed').
constexpr const char* kStatusKeys[] = {"pending", "sent", "failed", "quiet"};

}  // namespace

const char* deliveryStatusKey(DeliveryStatus status) {
    return kStatusKeys[static_cast<int>(status)];
}

// SQLITE_OPEN_FULLMUTEX makes the connection itself serialized; mutex_ additionally keeps
// multi-statement work and sqlite3_last_insert_rowid from interleaving.
AlertStore::AlertStore(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 may hand back a handle even on failure. It carries the error message and
        // must still be closed; a null handle means allocation itself failed.
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("cannot open the alerts' queue " + file.string() + ": " + why);
    }
    // Waits up to 2000 ms for a lock held by another connection before a statement fails with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 2000);
    try {
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=NORMAL");
        exec("PRAGMA foreign_keys=ON");
        exec(
            "CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL,"
            " kind TEXT NOT NULL, machine TEXT NOT NULL, body TEXT NOT NULL)");
        exec(
            "CREATE TABLE IF NOT EXISTS deliveries (id INTEGER PRIMARY KEY,"
            " event_id INTEGER NOT NULL REFERENCES events(id) ON DELETE CASCADE,"
            " target TEXT NOT NULL, status TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0,"
            " next_ms INTEGER NOT NULL, result TEXT NOT NULL DEFAULT '')");
        exec(
            "CREATE TABLE IF NOT EXISTS attempts (id INTEGER PRIMARY KEY,"
            " delivery_id INTEGER NOT NULL REFERENCES deliveries(id) ON DELETE CASCADE,"
            " time_ms INTEGER NOT NULL, ok INTEGER NOT NULL, result TEXT NOT NULL)");
        // Serves due and nextDue, which filter on status = 'pending' and a range of next_ms.
        exec("CREATE INDEX IF NOT EXISTS deliveries_due ON deliveries(status, next_ms)");
        exec("CREATE INDEX IF NOT EXISTS deliveries_by_event ON deliveries(event_id)");
        exec("CREATE INDEX IF NOT EXISTS attempts_by_delivery ON attempts(delivery_id)");
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

AlertStore::~AlertStore() {
    sqlite3_close(db_);
}

void AlertStore::exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string why = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("alerts: " + why);
    }
}

std::int64_t AlertStore::addEvent(std::int64_t timeMs, const std::string& kind,
                                  const std::string& machine,
                                  const std::function<std::string(std::int64_t)>& makeBody,
                                  const std::vector<NewDelivery>& deliveries) {
    std::lock_guard lock(mutex_);
    // IMMEDIATE takes the write lock at once, so the transaction cannot fail later trying to
    // upgrade from a read lock.
    exec("BEGIN IMMEDIATE");
    try {
        // The body is inserted empty because it must contain the event's own id, which exists only
        // after this insert.
        auto insert = prepare(db_,
                              "INSERT INTO events (time_ms, kind, machine, body)"
                              " VALUES (?, ?, ?, '')");
        put(insert.get(), 1, timeMs);
        put(insert.get(), 2, kind);
        put(insert.get(), 3, machine);
        done(db_, insert.get());
        // Read under mutex_ so no other insert on this shared connection can change the rowid in
        // between.
        const std::int64_t id = sqlite3_last_insert_rowid(db_);
        auto body = prepare(db_, "UPDATE events SET body = ? WHERE id = ?");
        // If makeBody throws, the catch below rolls back the empty-bodied event, so no reader ever
        // sees one.
        put(body.get(), 1, makeBody(id));
        put(body.get(), 2, id);
        done(db_, body.get());
        auto add = prepare(db_,
                           "INSERT INTO deliveries (event_id, target, status, next_ms)"
                           " VALUES (?, ?, ?, ?)");
        // Every delivery is due at the event's own time. Rows stored as Quiet are never picked up
        // by due, which selects only 'pending'.
        for (const auto& d : deliveries) {
            sqlite3_reset(add.get());
            put(add.get(), 1, id);
            put(add.get(), 2, d.target);
            put(add.get(), 3, std::string(deliveryStatusKey(d.status)));
            put(add.get(), 4, timeMs);
            done(db_, add.get());
        }
        exec("COMMIT");
        return id;
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::vector<PendingDelivery> AlertStore::due(std::int64_t nowMs, std::size_t limit) const {
    std::lock_guard lock(mutex_);
    auto s = prepare(db_,
                     "SELECT d.id, d.event_id, d.target, d.attempts, d.next_ms, e.time_ms, e.body"
                     " FROM deliveries d JOIN events e ON e.id = d.event_id"
                     " WHERE d.status = 'pending' AND d.next_ms <= ? ORDER BY d.id LIMIT ?");
    put(s.get(), 1, nowMs);
    put(s.get(), 2, static_cast<std::int64_t>(limit));
    std::vector<PendingDelivery> out;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        out.push_back(PendingDelivery{
            sqlite3_column_int64(s.get(), 0), sqlite3_column_int64(s.get(), 1), text(s.get(), 2),
            sqlite3_column_int(s.get(), 3), sqlite3_column_int64(s.get(), 4),
            sqlite3_column_int64(s.get(), 5), text(s.get(), 6)});
    }
    return out;
}

std::optional<std::int64_t> AlertStore::nextDue() const {
    std::lock_guard lock(mutex_);
    auto s = prepare(db_, "SELECT MIN(next_ms) FROM deliveries WHERE status = 'pending'");
    // MIN over no pending rows still yields one row, holding NULL; that case reads as nullopt
    // rather than 0.
    if (sqlite3_step(s.get()) != SQLITE_ROW || sqlite3_column_type(s.get(), 0) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(s.get(), 0);
}

void AlertStore::recordAttempt(std::int64_t deliveryId, std::int64_t nowMs, bool ok,
                               const std::string& result, DeliveryStatus status,
                               std::int64_t nextMs) {
    std::lock_guard lock(mutex_);
    // The attempt row and the delivery's new status are committed together, so the log never shows
    // an attempt without its count or vice versa.
    exec("BEGIN IMMEDIATE");
    try {
        auto attempt = prepare(
            db_, "INSERT INTO attempts (delivery_id, time_ms, ok, result) VALUES (?, ?, ?, ?)");
        put(attempt.get(), 1, deliveryId);
        put(attempt.get(), 2, nowMs);
        put(attempt.get(), 3, std::int64_t{ok});
        put(attempt.get(), 4, result);
        done(db_, attempt.get());
        // The caller chooses the status and next_ms. attempts always grows by one here, which is
        // what counts() uses to tell failing from merely pending.
        auto update = prepare(db_,
                              "UPDATE deliveries SET attempts = attempts + 1, status = ?,"
                              " next_ms = ?, result = ? WHERE id = ?");
        put(update.get(), 1, std::string(deliveryStatusKey(status)));
        put(update.get(), 2, nextMs);
        put(update.get(), 3, result);
        put(update.get(), 4, deliveryId);
        done(db_, update.get());
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

// Only next_ms changes: no attempt row is written and attempts is untouched, so a deferred
// delivery does not count as failing.
void AlertStore::defer(std::int64_t deliveryId, std::int64_t nextMs) {
    std::lock_guard lock(mutex_);
    auto s = prepare(db_, "UPDATE deliveries SET next_ms = ? WHERE id = ?");
    put(s.get(), 1, nextMs);
    put(s.get(), 2, deliveryId);
    done(db_, s.get());
}

nlohmann::json AlertStore::log(std::int64_t afterId, std::size_t limit) const {
    std::lock_guard lock(mutex_);
    // DESC with LIMIT keeps the newest `limit` events above afterId. For example, afterId 10,
    // limit 3 and events 11 to 20 return 20, 19, 18.
    auto events = prepare(db_, "SELECT id, body FROM events WHERE id > ? ORDER BY id DESC LIMIT ?");
    put(events.get(), 1, afterId);
    put(events.get(), 2, static_cast<std::int64_t>(limit));
    auto deliveries = prepare(db_,
                              "SELECT id, target, status, attempts, next_ms, result"
                              " FROM deliveries WHERE event_id = ? ORDER BY id");
    // Only the 20 most recent attempts of each delivery are listed; attempts counts them all.
    auto attempts = prepare(db_,
                            "SELECT time_ms, ok, result FROM attempts WHERE delivery_id = ?"
                            " ORDER BY id DESC LIMIT 20");
    nlohmann::json out = nlohmann::json::array();
    while (sqlite3_step(events.get()) == SQLITE_ROW) {
        // The stored body already holds the event's fields and id; a body that fails to parse is
        // skipped instead of failing the whole log.
        auto event = nlohmann::json::parse(text(events.get(), 1), nullptr, false);
        if (event.is_discarded()) continue;
        nlohmann::json list = nlohmann::json::array();
        // The two inner statements are prepared once and reset and rebound for each event and
        // delivery.
        sqlite3_reset(deliveries.get());
        put(deliveries.get(), 1, sqlite3_column_int64(events.get(), 0));
        while (sqlite3_step(deliveries.get()) == SQLITE_ROW) {
            nlohmann::json delivery{{"target", text(deliveries.get(), 1)},
                                    {"status", text(deliveries.get(), 2)},
                                    {"attempts", sqlite3_column_int(deliveries.get(), 3)},
                                    {"result", text(deliveries.get(), 5)}};
            // next_try_ms appears only while a delivery is pending; settled ones have no next try.
            if (delivery["status"] == "pending")
                delivery["next_try_ms"] = sqlite3_column_int64(deliveries.get(), 4);
            nlohmann::json tries = nlohmann::json::array();
            sqlite3_reset(attempts.get());
            put(attempts.get(), 1, sqlite3_column_int64(deliveries.get(), 0));
            while (sqlite3_step(attempts.get()) == SQLITE_ROW)
                tries.push_back({{"time_ms", sqlite3_column_int64(attempts.get(), 0)},
                                 {"ok", sqlite3_column_int(attempts.get(), 1) != 0},
                                 {"result", text(attempts.get(), 2)}});
            delivery["log"] = std::move(tries);
            list.push_back(std::move(delivery));
        }
        event["deliveries"] = std::move(list);
        out.push_back(std::move(event));
    }
    return out;
}

AlertStore::Counts AlertStore::counts() const {
    std::lock_guard lock(mutex_);
    // Each comparison yields 0 or 1, so SUM counts matches. COALESCE turns the NULL that SUM gives
    // over an empty table into 0. For example, rows pending/0, pending/2 and failed give 2, 1, 1.
    auto s = prepare(db_,
                     "SELECT COALESCE(SUM(status = 'pending'), 0),"
                     " COALESCE(SUM(status = 'pending' AND attempts > 0), 0),"
                     " COALESCE(SUM(status = 'failed'), 0) FROM deliveries");
    Counts counts;
    if (sqlite3_step(s.get()) == SQLITE_ROW) {
        counts.pending = sqlite3_column_int64(s.get(), 0);
        counts.failing = sqlite3_column_int64(s.get(), 1);
        counts.failed = sqlite3_column_int64(s.get(), 2);
    }
    return counts;
}

void AlertStore::prune(std::int64_t beforeMs) {
    std::lock_guard lock(mutex_);
    // An event stays while any of its deliveries is pending, whatever its age. Deleting it
    // cascades to its deliveries and their attempts through the foreign keys.
    auto s = prepare(db_,
                     "DELETE FROM events WHERE time_ms < ? AND NOT EXISTS (SELECT 1 FROM"
                     " deliveries d WHERE d.event_id = events.id AND d.status = 'pending')");
    put(s.get(), 1, beforeMs);
    done(db_, s.get());
}

}  // namespace korva::lab::alerts
