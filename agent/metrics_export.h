// The modules' state as Prometheus metrics: a prometheus-cpp registry brought up to date from
// the modules before each scrape and written in the text format.
#pragma once

#include "agent_module.h"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CMetricsExport {
public:
    CMetricsExport();

    // The text format 0.0.4 of every module's state now.
    std::string Scrape(const std::vector<std::unique_ptr<CAgentModule>>& modules);

private:
    void Refresh(const CAgentModule& module);

    std::shared_ptr<prometheus::Registry> m_registry;
    prometheus::Family<prometheus::Gauge>& m_up;
    prometheus::Family<prometheus::Gauge>& m_lineOpen;
    prometheus::Family<prometheus::Gauge>& m_signalLevel;
    prometheus::Family<prometheus::Gauge>& m_frequency;
    prometheus::Family<prometheus::Gauge>& m_mode;
    prometheus::Family<prometheus::Gauge>& m_serviceId;
    prometheus::Family<prometheus::Gauge>& m_info;
    prometheus::Family<prometheus::Gauge>& m_shareClients;
    prometheus::Family<prometheus::Counter>& m_errorReplies;
    prometheus::Family<prometheus::Counter>& m_reconnects;
    std::map<std::string, prometheus::Labels> m_infoLabels; // by module: the info series shown
};
