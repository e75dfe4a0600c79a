#include "firebird/handles.h"

#include <ibase.h>

namespace kelvora::firebird {

namespace {

// Steps through a status vector's clusters: a string with its length takes three.
template <class Visit>
void forEachArgument(const intptr_t* v, Visit visit) {
    for (; *v != isc_arg_end; v += (v[0] == isc_arg_cstring ? 3 : 2)) visit(v[0], v[1]);
}

}  // namespace

db::DatabaseError databaseError(Firebird::IStatus* status) {
    const intptr_t* errors = status->getErrors();
    std::int64_t code = 0;
    forEachArgument(errors, [&](intptr_t kind, intptr_t value) {
        if (kind == isc_arg_gds && code == 0) code = value;
    });
    char state[6] = {};
    fb_sqlstate(state, errors);
    return db::DatabaseError(statusText(status), state, code);
}

// The server went away or the network broke (read, write, or no answer), or
// the server shut the connection down: every later statement on it fails.
bool connectionLost(Firebird::IStatus* status) {
    bool lost = false;
    forEachArgument(status->getErrors(), [&](intptr_t kind, intptr_t value) {
        if (kind != isc_arg_gds) return;
        switch (value) {
            case isc_network_error:
            case isc_net_read_err:
            case isc_net_write_err:
            case isc_lost_db_connection:
            case isc_att_shutdown: lost = true; break;
            default: break;
        }
    });
    return lost;
}

}  // namespace kelvora::firebird
