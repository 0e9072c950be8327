#pragma once

namespace history {

// How a history or yield is written: a table for people, CSV or JSON for other tools.
enum TReportFormat { rfTable, rfCsv, rfJson };

}  // namespace history
