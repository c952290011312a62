// Bringing the registry up to date from the modules.
#include "metrics_export.h"

#include "foreign_text.h"
#include "protocol/code_tables.h"

#include <prometheus/text_serializer.h>

namespace {
using prometheus::Labels;

// The metric kind is chosen at compile time; the family is owned by the registry, and the
// reference to it is what the members keep.
template <typename Metric>
prometheus::Family<Metric>& Build(prometheus::Registry& registry, const char* name, const char* help)
{
    if constexpr (std::is_same_v<Metric, prometheus::Gauge>)
        return prometheus::BuildGauge().Name(name).Help(help).Register(registry);
    else
        return prometheus::BuildCounter().Name(name).Help(help).Register(registry);
}

// A series with this value, or none when the value is not known.
void Show(prometheus::Family<prometheus::Gauge>& family, const Labels& labels, bool known, double value)
{
    // A known value creates or updates the series; an unknown one removes it, so a scrape shows no
    // stale number. Has is checked first so that Add only finds the existing series to hand to
    // Remove.
    if (known)
        family.Add(labels).Set(value);
    else if (family.Has(labels))
        family.Remove(&family.Add(labels));
}

// A counter kept by the module, shown as it stands.
void Count(prometheus::Family<prometheus::Counter>& family, const Labels& labels, double total)
{
    prometheus::Counter& counter = family.Add(labels);
    // Counters can only rise, so the series is raised by the difference: shown 5, module total 8,
    // increment 3. A total below the shown value leaves it unchanged.
    if (total > counter.Value()) counter.Increment(total - counter.Value());
}

} // namespace

// m_registry is declared first in the class, so it exists before the families are built in it;
// reordering the members would break this.
CMetricsExport::CMetricsExport()
    : m_registry(std::make_shared<prometheus::Registry>()),
      m_up(Build<prometheus::Gauge>(
          *m_registry, "tq5md_module_up",
          "1 when the line is open and the module answered one of the last three polls")),
      m_lineOpen(
          Build<prometheus::Gauge>(*m_registry, "tq5md_line_open", "1 while the module's line is open")),
      m_signalLevel(Build<prometheus::Gauge>(*m_registry, "tq5md_tuner_signal_level",
                                             "the tuner's signal level as the module reports it")),
      m_frequency(
          Build<prometheus::Gauge>(*m_registry, "tq5md_tuner_frequency_hertz", "the tuner's frequency")),
      m_mode(Build<prometheus::Gauge>(*m_registry, "tq5md_tuner_mode",
                                      "the tuner's mode: 1 DAB+, 2 FM, 4 off, 0 and 3 failed")),
      m_serviceId(
          Build<prometheus::Gauge>(*m_registry, "tq5md_tuner_service_id",
                                   "the tuner's Service ID setting, once the module has reported it")),
      m_info(Build<prometheus::Gauge>(*m_registry, "tq5md_module_info", "the module's system version")),
      m_shareClients(Build<prometheus::Gauge>(*m_registry, "tq5md_share_clients",
                                              "clients connected to the module's share")),
      m_errorReplies(Build<prometheus::Counter>(*m_registry, "tq5md_module_error_replies_total",
                                                "error replies from the module, by command and error")),
      m_reconnects(Build<prometheus::Counter>(*m_registry, "tq5md_line_reconnects_total",
                                              "times the module's line was opened again after it was lost"))
{
}

std::string CMetricsExport::Scrape(const std::vector<std::unique_ptr<CAgentModule>>& modules)
{
    for (const auto& module : modules) Refresh(*module);
    return prometheus::TextSerializer().Serialize(m_registry->Collect());
}

void CMetricsExport::Refresh(const CAgentModule& module)
{
    const std::string& name = module.Config().name;
    const Labels moduleLabels{{"module", name}};
    const bool open = module.LineOpen();
    m_up.Add(moduleLabels).Set(module.Up() ? 1 : 0);
    m_lineOpen.Add(moduleLabels).Set(open ? 1 : 0);
    m_shareClients.Add(moduleLabels).Set(static_cast<double>(module.ShareClients()));
    Count(m_reconnects, moduleLabels, static_cast<double>(module.Reconnects()));
    // Each key pairs a command code with an error code; both are turned into names for the labels,
    // and each distinct pair is its own counter.
    for (const auto& [key, total] : module.ErrorReplies()) {
        const Labels labels{{"module", name},
                            {"command", TextAsUtf8(LookupCodeName(key.first, kCommandNames).str())},
                            {"error", TextAsUtf8(LookupCodeName(key.second, kErrorNames).str())}};
        Count(m_errorReplies, labels, static_cast<double>(total));
    }

    const CModuleRecord& record = module.Record();
    // Tuners are numbered 1 and 2 in the labels and held at indices 0 and 1 in the record.
    for (int tuner = 1; tuner <= 2; ++tuner) {
        const CAgentModule::Heard& heard = module.HeardOf(tuner);
        const TunerStatus& status = record.status[tuner - 1];
        const Labels labels{{"module", name}, {"tuner", std::to_string(tuner)}};
        // A value is shown only while the line is open and once the module has reported it;
        // otherwise its series is removed. The frequency goes from kHz to Hz: 98500 kHz gives
        // 98500000.
        Show(m_signalLevel, labels, open && heard.signal, status.signalLevel);
        Show(m_frequency, labels, open && heard.signal, status.frequencyKHz * 1000.0);
        Show(m_mode, labels, open && heard.mode, status.mode);
        Show(m_serviceId, labels, open && heard.serviceId, record.settings[tuner - 1].serviceId);
    }

    const std::string version = record.systemVersion.str();
    Labels info{{"module", name}, {"system_version", TextAsUtf8(version)}};
    // m_infoLabels remembers the label set shown for each module; when the version changes, the
    // line closes or the version is empty, that series is removed, so a version going from A to B
    // leaves only the series labelled B.
    const auto shown = m_infoLabels.find(name);
    if (shown != m_infoLabels.end() && (shown->second != info || !open || version.empty())) {
        Show(m_info, shown->second, false, 0);
        m_infoLabels.erase(shown);
    }
    if (open && !version.empty()) {
        Show(m_info, info, true, 1);
        m_infoLabels[name] = info;
    }
}
