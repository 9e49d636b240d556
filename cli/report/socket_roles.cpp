#include "socket_roles.h"

#include <vector>

#include "contract/call_facts.h"

namespace report {

namespace {

struct Roles {
    std::vector<ShapeRole> byShape;
    /* one of each per row at most, at the row's index */
    ByteCount bytes[kTracedCallCount];
    PeerCall peers[kTracedCallCount];
    AcceptCall accepts[kTracedCallCount];
};

void BuildRoles(Roles *roles) {
    roles->byShape.resize(TracerLineShapes().size());
    for (size_t i = 0; i < kTracedCallCount; ++i) {
        const CallFacts &facts = kCallFacts[i];
        const LineShape *shape = FindLineShape(facts.name);
        if (shape == nullptr) continue;
        ShapeRole &role = roles->byShape[ShapeIndex(shape)];
        if (facts.bytes != kNoBytes) {
            roles->bytes[i] = {facts.name, facts.count, facts.bytes == kBytesSent};
            role.bytes = &roles->bytes[i];
        }
        if (facts.peer != nullptr) {
            roles->peers[i] = {facts.name, facts.peer};
            role.peer = &roles->peers[i];
        }
        if (facts.listening != nullptr && facts.accepted != nullptr) {
            roles->accepts[i] = {facts.name, facts.listening, facts.accepted};
            role.accept = &roles->accepts[i];
        }
        role.overlappedResult = facts.completed != nullptr;
        role.completedCount = facts.completed;
        role.namesOperation = facts.completed != nullptr && shape->socketArgument < 0;
    }
}

}  // namespace

const ShapeRole &RoleOf(const LineShape *shape) {
    static Roles roles;
    static const bool built = (BuildRoles(&roles), true);
    (void)built;
    return roles.byShape[ShapeIndex(shape)];
}

}  // namespace report
