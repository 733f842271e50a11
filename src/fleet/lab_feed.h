#pragma once
// Feeds the lab's status messages from the main window's logic: what the saw
// is doing and how long the run has left (the run tracker), how the serial
// line is doing, and the three travel displays after every position report.
// Each finished journal row goes out too.
#include <functional>

#include "app/form1_logic.h"
#include "fleet/fleet_status.h"

namespace korva::fleet {

FleetStatus fleetStatusOf(const RunStatus& run, LineHealth line, const MainView& view);
FleetRun fleetRunOf(const JournalRow& row);

class LabFeed {
  public:
    using StatusOut = std::function<void(const FleetStatus&)>;
    using RunOut = std::function<void(const FleetRun&)>;

    // Takes over the logic's status, line-health, report and journal hooks.
    LabFeed(Form1Logic& logic, const MainView& view, StatusOut status, RunOut run);
    ~LabFeed();
    LabFeed(const LabFeed&) = delete;
    LabFeed& operator=(const LabFeed&) = delete;

    // Publishes the status as it stands now.
    void refresh();

  private:
    Form1Logic& logic_;
    const MainView& view_;
    StatusOut status_;
    RunOut run_;
};

}  // namespace korva::fleet
