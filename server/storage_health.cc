/*
 * Probes the store on a background thread and passes the result to the gRPC health service. Each
 * round runs probe and then publish, which acts only on the first result or a change. The mutex
 * guards the flags; the connection needs no lock, since the constructor's probe ends before the
 * thread starts.
 */
#include "server/storage_health.h"

#include "rdm_invoice.grpc.pb.h"
#include "server/logger.h"
#include "server/storage/database.h"

#include <grpcpp/health_check_service_interface.h>

namespace server {

StorageHealth::StorageHealth(std::string location, grpc::HealthCheckServiceInterface& health,
                             std::chrono::milliseconds interval)
    : location_(std::move(location)), health_(health), interval_(interval) {
    publish(probe());
    thread_ = std::thread([this] { run(); });
}

StorageHealth::~StorageHealth() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that run cannot miss the wake-up between testing stop_ and going
        // to sleep.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool StorageHealth::serving() const {
    std::lock_guard lock(mutex_);
    return serving_;
}

// A failed probe drops its connection: the next one opens a fresh one, so a restarted
// PostgreSQL is found again.
bool StorageHealth::probe() {
    try {
        if (!db_) db_ = openDatabase(location_);
        auto st = db_->prepare("SELECT VERSION FROM SCHEMA_VERSION");
        if (st->step()) {
            // Ends the query before the write check, so its read does not stay open.
            st.reset();
            db_->checkWritable();  // serving means a write can succeed too
            return true;
        }
        logLine(LogLevel::Warning, "verificação de saúde: o armazenamento não tem versão de esquema");
    } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        // serving_ still holds the previous result here, so an outage that throws on every probe
        // is logged once.
        if (serving_ || !published_)
            logLine(LogLevel::Warning, std::string("verificação de saúde: armazenamento indisponível: ") + e.what());
    }
    db_.reset();
    return false;
}

void StorageHealth::publish(bool ok) {
    {
        std::lock_guard lock(mutex_);
        // Without published_, a failed first probe would equal the initial false and never be
        // reported.
        if (published_ && ok == serving_) return;
        if (published_ && ok) logLine(LogLevel::Info, "verificação de saúde: armazenamento disponível de novo");
        serving_ = ok;
        published_ = true;
    }
    health_.SetServingStatus(ok);  // the overall status, ""
    health_.SetServingStatus(cot06000::RdmInvoice::service_full_name(), ok);
}

void StorageHealth::run() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, interval_, [this] { return stop_; })) {
        // Unlocked so that serving() does not wait for a slow probe. A stop requested meanwhile is
        // seen by the next wait_for at once, though the destructor's join still waits for the
        // probe to end.
        lock.unlock();
        const bool ok = probe();
        publish(ok);
        lock.lock();
    }
}

}  // namespace server
