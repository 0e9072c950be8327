#pragma once

namespace records {

// What became of records handed to the store.
enum class TSaveOutcome {
    Stored,
    // The store cannot take anything now (unreachable, locked, busy, full, read-only, an upgrade
    // waiting): the records, and any after them, are kept and tried again later.
    StoreUnavailable,
    // A statement's own values were refused (a constraint, a type, a length) on a store that
    // otherwise works: trying the same records again can never succeed.
    Refused,
};

}  // namespace records
