// The joint table and the nine joint kinds: definitions filled from room
// units, created by the library, then read and changed through selectors.
#include "Physics/Physics_Internal.h"

#include "Room/Room_Class.h"
#include "Room/Room_Main.h"

#include <cfloat>
#include <cmath>
#include <map>
#include <memory>

namespace {

// Makes joints between two bodies, files a record of each under an integer id, and reads, changes
// or deletes them through that record. A Create method checks its bodies and numbers, wakes the
// bodies, fills a library definition and passes it to Register, which creates the joint, applies
// its spring and stores the record. PhysicsJoint_Find turns the id back into a record, whose kind
// decides which library type the joint is cast to. One table serves all worlds, so each record
// also names its world, and a world's records can be dropped together by PhysicsJoint_ForgetWorld.
struct JointTable
{
    // Each record is allocated on its own, so a pointer from PhysicsJoint_Find stays good while
    // other joints come and go, until its own entry is erased.
    std::map<int32_t, std::unique_ptr<PhysicsJoint>> joints;
    // Only ever counts up between resets, so the id of a deleted joint finds nothing rather than a
    // newer joint. Ids are positive and cannot be confused with the -1 of a failed creation.
    int32_t nextId = 1;
};
JointTable g_joints;

// A joint between sleeping bodies would have no effect until something else woke them. Both bodies
// are used without a test, so the Create methods call this after Usable.
void Wake(CPhysicsObject* a, CPhysicsObject* b)
{
    a->body->SetAwake(true);
    b->body->SetAwake(true);
}

// The library asserts on a joint between a body and itself and on values that
// are not numbers; such a joint is not made.
bool Usable(const CPhysicsWorld* w, CPhysicsObject* a, CPhysicsObject* b)
{
    // The pointers are tested before the bodies behind them are read. Both bodies must be in this
    // very world, because the library cannot join bodies of different worlds.
    return Physics_Unlocked(w) && a != nullptr && b != nullptr && a->body != nullptr && b->body != nullptr &&
           a->body != b->body && a->body->GetWorld() == w->world && b->body->GetWorld() == w->world;
}

bool AllFinite(std::initializer_list<float> values)
{
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

CPhysicsWorld* CurrentWorld() { return Physics_CurrentWorld(); }
// Without a current world the scale counts as 1, so GetValue can divide by it and lengths come out
// unchanged.
float CurrentScale()
{
    CPhysicsWorld* w = CurrentWorld();
    return w != nullptr ? w->scale : 1.0f;
}
float InverseStep()
{
    CPhysicsWorld* w = CurrentWorld();
    return w != nullptr && w->updateSpeed > 0 ? 1.0f / float(w->updateSpeed) : 0.0f;
}

// A spring as frequency (Hz) and damping ratio, turned into the library's
// stiffness and damping for the joint's bodies.
void LinearSpring(b2Joint* j, float frequency, float ratio, float& stiffness, float& damping)
{
    // Zero for both means no spring, and that is what stays when the frequency is zero, negative
    // or not a number.
    stiffness = damping = 0.0f;
    // The stiffness follows from the masses. Two bodies of 2 kg act together as 1 kg, so 1 Hz with
    // a ratio of 0.5 gives a stiffness of about 39.5 and a damping of about 6.28.
    if (frequency > 0.0f && std::isfinite(frequency) && std::isfinite(ratio))
        b2LinearStiffness(stiffness, damping, frequency, ratio, j->GetBodyA(), j->GetBodyB());
}
// The same for a spring that resists turning: the bodies' rotational inertia takes the place of
// their mass.
void AngularSpring(b2Joint* j, float frequency, float ratio, float& stiffness, float& damping)
{
    stiffness = damping = 0.0f;
    if (frequency > 0.0f && std::isfinite(frequency) && std::isfinite(ratio))
        b2AngularStiffness(stiffness, damping, frequency, ratio, j->GetBodyA(), j->GetBodyB());
}

// Works out stiffness and damping again from the frequency and ratio kept in the record, since the
// library joint stores only the results. It must run after the joint exists and again whenever
// either figure changes.
void ApplySpring(PhysicsJoint* r)
{
    float k = 0.0f, d = 0.0f;
    switch (r->kind) {
    case kJointDistance: {
        auto* j = static_cast<b2DistanceJoint*>(r->joint);
        LinearSpring(j, r->frequency, r->dampingRatio, k, d);
        j->SetStiffness(k);
        j->SetDamping(d);
        // A rigid rod holds its length both ways; a spring may stretch and squash.
        if (k > 0.0f) {
            j->SetMinLength(0.0f);
            j->SetMaxLength(FLT_MAX);
        } else {
            j->SetMinLength(j->GetLength());
            j->SetMaxLength(j->GetLength());
        }
        break;
    }
    // The spring acts along the wheel's axis, as a suspension does.
    case kJointWheel: {
        auto* j = static_cast<b2WheelJoint*>(r->joint);
        LinearSpring(j, r->frequency, r->dampingRatio, k, d);
        j->SetStiffness(k);
        j->SetDamping(d);
        break;
    }
    // The spring of a weld works on the angle alone; with a stiffness of 0 the angle is held
    // rigidly.
    case kJointWeld: {
        auto* j = static_cast<b2WeldJoint*>(r->joint);
        AngularSpring(j, r->frequency, r->dampingRatio, k, d);
        j->SetStiffness(k);
        j->SetDamping(d);
        break;
    }
    // A rope is also a distance joint to the library, but its own kind lands here, so its zero
    // minimum and its maximum are left as CreateRopeJoint set them.
    default:
        break;
    }
}

}  // namespace

// The table keeps ownership: the pointer must not be freed or held past the joint's deletion. An
// unknown id gives null.
PhysicsJoint* PhysicsJoint_Find(int32_t id)
{
    auto it = g_joints.joints.find(id);
    return it != g_joints.joints.end() ? it->second.get() : nullptr;
}

// The table is ordered by id, so finding a joint by its library pointer means walking through the
// records one by one. Null when no record holds it.
PhysicsJoint* PhysicsJoint_FindByLibraryJoint(const b2Joint* joint)
{
    for (auto& [id, r] : g_joints.joints)
        if (r->joint == joint) return r.get();
    return nullptr;
}

// Takes the record out of the table, then destroys the library joint and the gears that rest on
// it. False means that the id was not in the table.
bool PhysicsJoint_Delete(CPhysicsWorld* world, int32_t id)
{
    auto it = g_joints.joints.find(id);
    if (it == g_joints.joints.end()) return false;
    // Moved out before the erase, because the library pointer is still needed below; the record
    // itself is freed on return.
    std::unique_ptr<PhysicsJoint> r = std::move(it->second);
    g_joints.joints.erase(it);
    if (world != nullptr && world == r->world && Physics_Unlocked(world)) {
        // A gear over this joint would be left pointing at nothing: it goes first.
        for (auto g = g_joints.joints.begin(); g != g_joints.joints.end();) {
            // The kind is tested first, as the cast itself checks nothing.
            auto* gear = g->second->kind == kJointGear ? static_cast<b2GearJoint*>(g->second->joint) : nullptr;
            if (gear != nullptr && (gear->GetJoint1() == r->joint || gear->GetJoint2() == r->joint)) {
                world->world->DestroyJoint(gear);
                // The gear's record goes with it, so its id is no longer found. The erase returns
                // the next entry, which keeps the loop valid.
                g = g_joints.joints.erase(g);
            } else {
                ++g;
            }
        }
        world->world->DestroyJoint(r->joint);
    }
    return true;
}

// Drops the records of one world without calling the library on their joints. The world is only
// compared by address, not read.
void PhysicsJoint_ForgetWorld(const CPhysicsWorld* world)
{
    for (auto it = g_joints.joints.begin(); it != g_joints.joints.end();)
        it = it->second->world == world ? g_joints.joints.erase(it) : std::next(it);
}

void PhysicsJoint_Reset() { g_joints = JointTable{}; }

bool CPhysicsWorld::DeleteJoint(int32_t id) { return PhysicsJoint_Delete(this, id); }

// Shared last step of the Create methods. The caller must already have checked with Usable that
// the world is unlocked, since the library makes no joint while it is stepping. The definition is
// needed only during this call, so callers can keep it on the stack.
int32_t CPhysicsWorld::Register(const b2JointDef& def, int32_t kind, float frequency, float dampingRatio)
{
    auto r = std::make_unique<PhysicsJoint>();
    r->world = this;
    r->joint = world->CreateJoint(&def);
    r->id = g_joints.nextId++;
    r->kind = kind;
    r->frequency = frequency;
    r->dampingRatio = dampingRatio;
    // Comes after the joint and both spring figures are set, because it reads all three and takes
    // the masses from the joint's bodies.
    ApplySpring(r.get());
    // Copied out first: once the record is moved into the table, r is empty.
    const int32_t id = r->id;
    g_joints.joints[id] = std::move(r);
    return id;
}

// Holds two anchor points at the distance they have now. The points are in room units: at a scale
// of 0.5, anchors at (0, 0) and (100, 0) give a length of 50. Like the other Create methods it
// returns -1, with nothing made, when its input is refused.
int32_t CPhysicsWorld::CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2,
                                           float y2, bool collide)
{
    if (!Usable(this, a, b) || !AllFinite({x1, y1, x2, y2})) return -1;
    Wake(a, b);
    b2DistanceJointDef d;
    d.Initialize(a->body, b->body, b2Vec2(x1 * scale, y1 * scale), b2Vec2(x2 * scale, y2 * scale));
    // Must follow Initialize, which measures the length between the anchors.
    d.minLength = d.maxLength = d.length;
    d.collideConnected = collide;
    return Register(d, kJointDistance);
}

int32_t CPhysicsWorld::CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                                       float maxLength, bool collide)
{
    if (!Usable(this, a, b) || !AllFinite({x1, y1, x2, y2, maxLength})) return -1;
    Wake(a, b);
    b2DistanceJointDef d;
    d.bodyA = a->body;
    d.bodyB = b->body;
    // The anchors are turned into each body's own frame by hand, since Initialize would also set
    // the length from their present distance. For an unrotated body at x = 10, a world point at x
    // = 12 becomes 2.
    d.localAnchorA = b2MulT(a->body->GetTransform(), b2Vec2(x1 * scale, y1 * scale));
    d.localAnchorB = b2MulT(b->body->GetTransform(), b2Vec2(x2 * scale, y2 * scale));
    // Slack below the maximum, held at it: a distance joint with only an upper limit.
    d.maxLength = d.length = std::fmax(maxLength * scale, 0.0f);
    d.minLength = 0.0f;
    d.collideConnected = collide;
    return Register(d, kJointRope);
}

// Pins the bodies together at one point. The angles and the speed reach the library unconverted,
// so they must be given in radians and radians per second.
int32_t CPhysicsWorld::CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lower,
                                           float upper, bool limit, float maxTorque, float speed, bool motor,
                                           bool collide)
{
    if (!Usable(this, a, b) || !AllFinite({x, y, lower, upper, maxTorque, speed})) return -1;
    Wake(a, b);
    b2RevoluteJointDef d;
    d.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale));
    d.enableLimit = limit;
    // The library asserts when the limits are out of order; they are swapped.
    d.lowerAngle = std::fmin(lower, upper);
    // For example lower = 1 and upper = -1 become the range -1 to 1.
    d.upperAngle = std::fmax(lower, upper);
    d.enableMotor = motor;
    d.motorSpeed = speed;
    d.maxMotorTorque = maxTorque;
    d.collideConnected = collide;
    return Register(d, kJointRevolute);
}

int32_t CPhysicsWorld::CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float ax,
                                            float ay, float lower, float upper, bool limit, float maxForce,
                                            float speed, bool motor, bool collide)
{
    if (!Usable(this, a, b) || !AllFinite({x, y, ax, ay, lower, upper, maxForce, speed})) return -1;
    // Only the direction counts, so the axis is not scaled: (0, 5) becomes (0, 1).
    b2Vec2 axis(ax, ay);
    if (axis.Normalize() < b2_epsilon) return -1;  // no direction to slide along
    Wake(a, b);
    b2PrismaticJointDef d;
    d.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale), axis);
    d.enableLimit = limit;
    // The limits are sorted and brought to library units: 40 and -20 at a scale of 0.5 become -10
    // and 20.
    d.lowerTranslation = std::fmin(lower, upper) * scale;
    d.upperTranslation = std::fmax(lower, upper) * scale;
    d.enableMotor = motor;
    d.maxMotorForce = maxForce;
    d.motorSpeed = speed;
    d.collideConnected = collide;
    return Register(d, kJointPrismatic);
}

int32_t CPhysicsWorld::CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float g1x, float g1y, float g2x,
                                         float g2y, float l1x, float l1y, float l2x, float l2y, float ratio,
                                         bool collide)
{
    if (!Usable(this, a, b) || !AllFinite({g1x, g1y, g2x, g2y, l1x, l1y, l2x, l2y, ratio})) return -1;
    if (ratio <= b2_epsilon) return -1;  // the library asserts on a ratio of zero or less
    const b2Vec2 ga(g1x * scale, g1y * scale), gb(g2x * scale, g2y * scale);
    // The ground points are scaled room positions, but these two are offsets in each body's own
    // frame, taken in library units and only moved into the world here.
    const b2Vec2 pa = b2Mul(a->body->GetTransform(), b2Vec2(l1x, l1y));
    const b2Vec2 pb = b2Mul(b->body->GetTransform(), b2Vec2(l2x, l2y));
    Wake(a, b);
    b2PulleyJointDef d;
    // The library keeps length A plus ratio times length B constant: with a ratio of 2, side B
    // getting shorter by 1 lets side A grow by 2.
    d.Initialize(a->body, b->body, ga, gb, pa, pb, ratio);
    d.collideConnected = collide;
    return Register(d, kJointPulley);
}

int32_t CPhysicsWorld::CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float ax, float ay,
                                        bool motor, float maxTorque, float speed, float frequency,
                                        float dampingRatio, bool collide)
{
    if (!Usable(this, a, b) || !AllFinite({x, y, ax, ay, maxTorque, speed, frequency, dampingRatio})) return -1;
    b2Vec2 axis(ax, ay);
    // An axis without a direction is refused before Wake, so a failed call does not disturb
    // sleeping bodies.
    if (axis.Normalize() < b2_epsilon) return -1;
    Wake(a, b);
    b2WheelJointDef d;
    d.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale), axis);
    d.enableMotor = motor;
    d.maxMotorTorque = maxTorque;
    d.motorSpeed = speed;
    d.collideConnected = collide;
    // The spring is not put in the definition: Register stores the two figures and ApplySpring
    // turns them into stiffness once the joint has its bodies.
    return Register(d, kJointWheel, frequency, dampingRatio);
}

int32_t CPhysicsWorld::CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                       float referenceDegrees, float frequency, float dampingRatio, bool collide)
{
    if (!Usable(this, a, b) || !AllFinite({x, y, referenceDegrees, frequency, dampingRatio})) return -1;
    Wake(a, b);
    b2WeldJointDef d;
    d.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale));
    // Replaces the angle that Initialize took from the bodies, so it has to come after it. The
    // sign is turned as degrees become radians: 90 gives about -1.571.
    d.referenceAngle = referenceDegrees * -kPhysicsPi / 180.0f;
    d.collideConnected = collide;
    return Register(d, kJointWeld, frequency, dampingRatio);
}

int32_t CPhysicsWorld::CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce,
                                           float maxTorque, bool collide)
{
    if (!Usable(this, a, b) || !AllFinite({x, y, maxForce, maxTorque})) return -1;
    Wake(a, b);
    b2FrictionJointDef d;
    d.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale));
    // The library asserts on negative limits: they count as none.
    d.maxForce = std::fmax(maxForce, 0.0f);
    // A limit of -5 becomes 0, so the joint then applies no torque at all.
    d.maxTorque = std::fmax(maxTorque, 0.0f);
    d.collideConnected = collide;
    return Register(d, kJointFriction);
}

// Ties the movement of two existing joints together by a ratio. Both must be revolute or
// prismatic, the only kinds the library can gear, and both must belong to this world.
int32_t CPhysicsWorld::CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, PhysicsJoint* j1, PhysicsJoint* j2,
                                       float ratio)
{
    const auto gearable = [](PhysicsJoint* j) {
        return j != nullptr && (j->kind == kJointRevolute || j->kind == kJointPrismatic);
    };
    if (!gearable(j1) || !gearable(j2)) return -1;
    if (!Usable(this, a, b) || !std::isfinite(ratio) || j1->world != this || j2->world != this) return -1;
    Wake(a, b);
    b2GearJointDef d;
    d.bodyA = a->body;
    d.bodyB = b->body;
    // The gear keeps pointers to these two library joints, which is why PhysicsJoint_Delete
    // removes a gear before a joint it uses.
    d.joint1 = j1->joint;
    d.joint2 = j2->joint;
    d.ratio = ratio;
    d.collideConnected = false;
    return Register(d, kJointGear);
}

// Other kinds have no motor and return before their bodies are woken. The bodies are woken so that
// a resting pair feels the change.
void PhysicsJoint::EnableMotor(bool enable)
{
    if (kind != kJointRevolute && kind != kJointPrismatic && kind != kJointWheel) return;
    joint->GetBodyA()->SetAwake(true);
    joint->GetBodyB()->SetAwake(true);
    if (kind == kJointRevolute) static_cast<b2RevoluteJoint*>(joint)->EnableMotor(enable);
    if (kind == kJointPrismatic) static_cast<b2PrismaticJoint*>(joint)->EnableMotor(enable);
    if (kind == kJointWheel) static_cast<b2WheelJoint*>(joint)->EnableMotor(enable);
}

// Reads one figure by its selector number. The casts below leave a pointer null unless the kind
// matches, so a selector that does not suit the joint gives 0 instead of reading it as the wrong
// type.
float PhysicsJoint::GetValue(int32_t selector) const
{
    const float s = CurrentScale();
    const float inv = 1.0f / s;
    auto* rev = kind == kJointRevolute ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
    auto* pri = kind == kJointPrismatic ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
    auto* whe = kind == kJointWheel ? static_cast<b2WheelJoint*>(joint) : nullptr;
    // Rope and distance share one library type, so the selectors meant for just one of them test
    // the kind again, as 15 and 22 do.
    auto* dis = kind == kJointDistance || kind == kJointRope ? static_cast<b2DistanceJoint*>(joint) : nullptr;
    auto* pul = kind == kJointPulley ? static_cast<b2PulleyJoint*>(joint) : nullptr;
    auto* wel = kind == kJointWeld ? static_cast<b2WeldJoint*>(joint) : nullptr;
    auto* fri = kind == kJointFriction ? static_cast<b2FrictionJoint*>(joint) : nullptr;
    switch (selector) {
    case 0: return joint->GetAnchorA().x * inv;
    case 1: return joint->GetAnchorA().y * inv;
    case 2: return joint->GetAnchorB().x * inv;
    case 3: return joint->GetAnchorB().y * inv;
    case 4: return joint->GetReactionForce(InverseStep()).x;
    case 5: return joint->GetReactionForce(InverseStep()).y;
    case 6: return joint->GetReactionTorque(InverseStep());
    case 7: return rev ? rev->GetMotorSpeed() : pri ? pri->GetMotorSpeed() : whe ? whe->GetMotorSpeed() : 0.0f;
    case 8: return rev ? rev->GetJointAngle() : wel ? wel->GetReferenceAngle() : 0.0f;
    case 9: return rev ? rev->GetMotorTorque(InverseStep()) : whe ? whe->GetMotorTorque(InverseStep()) : 0.0f;
    case 10: return rev ? rev->GetMaxMotorTorque() : whe ? whe->GetMaxMotorTorque() : 0.0f;
    case 11: return pri ? pri->GetJointTranslation() * inv : whe ? whe->GetJointTranslation() * inv : 0.0f;
    case 12: return pri ? pri->GetJointSpeed() : whe ? whe->GetJointLinearSpeed() : 0.0f;
    case 13: return pri ? pri->GetMotorForce(InverseStep()) : 0.0f;
    case 14: return pri ? pri->GetMaxMotorForce() : 0.0f;
    case 15: return kind == kJointDistance ? dis->GetLength() * inv : pul ? pul->GetLengthA() * inv : 0.0f;
    case 16: return pul ? pul->GetLengthB() * inv : 0.0f;
    // Answered from the record, because the library joint knows only the stiffness and damping
    // worked out from these figures.
    case 17: return kind == kJointDistance || whe || wel ? dampingRatio : 0.0f;
    case 18: return kind == kJointDistance || whe || wel ? frequency : 0.0f;
    // The limits are kept in radians and reported in degrees: about 1.571 reads as 90.
    case 19: return rev ? rev->GetLowerLimit() * 180.0f / kPhysicsPi : 0.0f;
    case 20: return rev ? rev->GetUpperLimit() * 180.0f / kPhysicsPi : 0.0f;
    case 21: return rev ? (rev->IsLimitEnabled() ? 1.0f : 0.0f) : 0.0f;
    case 22: return kind == kJointRope ? dis->GetMaxLength() * inv : 0.0f;
    case 23: return fri ? fri->GetMaxTorque() : 0.0f;
    case 24: return fri ? fri->GetMaxForce() : 0.0f;
    default: return 0.0f;
    }
}

// Uses the same selector numbers as GetValue. Those without a case here are read only and are
// ignored, as is a selector that does not suit the joint's kind.
void PhysicsJoint::SetValue(int32_t selector, float value)
{
    if (!std::isfinite(value)) return;
    auto* rev = kind == kJointRevolute ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
    auto* pri = kind == kJointPrismatic ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
    auto* whe = kind == kJointWheel ? static_cast<b2WheelJoint*>(joint) : nullptr;
    auto* dis = kind == kJointDistance || kind == kJointRope ? static_cast<b2DistanceJoint*>(joint) : nullptr;
    auto* fri = kind == kJointFriction ? static_cast<b2FrictionJoint*>(joint) : nullptr;
    switch (selector) {
    case 7:
        // Leaves before waking the bodies when the joint has no motor.
        if (!rev && !pri && !whe) return;
        joint->GetBodyA()->SetAwake(true);
        joint->GetBodyB()->SetAwake(true);
        if (rev) rev->SetMotorSpeed(value);
        if (pri) pri->SetMotorSpeed(value);
        if (whe) whe->SetMotorSpeed(value);
        return;
    case 10:
        if (rev) rev->SetMaxMotorTorque(value);
        if (whe) whe->SetMaxMotorTorque(value);
        return;
    case 14:
        if (pri) pri->SetMaxMotorForce(value);
        return;
    case 15:
        if (kind == kJointDistance) {
            dis->SetLength(value);
            ApplySpring(this);
        }
        return;
    case 17:
        if (kind == kJointDistance || whe || kind == kJointWeld) {
            // Stored before the call, since ApplySpring reads the field and not the argument.
            dampingRatio = value;
            ApplySpring(this);
        }
        return;
    case 18:
        if (kind == kJointDistance || whe || kind == kJointWeld) {
            frequency = value;
            // A frequency of zero or less takes the spring away and makes the joint rigid again.
            ApplySpring(this);
        }
        return;
    case 19:
        // Degrees come in. The lower limit is held at or below the upper one, because the library
        // asserts on limits out of order: with an upper limit of 1 radian, 90 degrees (1.571) is
        // cut to 1.
        if (rev) rev->SetLimits(std::fmin(value * kPhysicsPi / 180.0f, rev->GetUpperLimit()), rev->GetUpperLimit());
        return;
    case 20:
        // The mirror case: with a lower limit of 0, asking for -45 degrees leaves the upper limit
        // at 0.
        if (rev) rev->SetLimits(rev->GetLowerLimit(), std::fmax(value * kPhysicsPi / 180.0f, rev->GetLowerLimit()));
        return;
    case 21:
        if (rev) rev->EnableLimit(value > 0.5f);
        return;
    case 22:
        if (kind == kJointRope) {
            dis->SetMaxLength(std::fmax(value, 0.0f));
            dis->SetLength(dis->GetMaxLength());
        }
        return;
    case 23:
        // Negative values count as 0 here too, as in CreateFrictionJoint.
        if (fri) fri->SetMaxTorque(std::fmax(value, 0.0f));
        return;
    case 24:
        if (fri) fri->SetMaxForce(std::fmax(value, 0.0f));
        return;
    default:
        return;
    }
}
