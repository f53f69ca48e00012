/*
 * Switches an astronaut between an animated figure carried by one 2D body and a limp one whose 3D
 * limbs are left to physics. CheckPoint asks for the first state at its start, Ground for the
 * second when the astronaut lands on it.
 */
#include "level/ragdoll_script.h"

#include "level/check_point.h"

namespace zeph {

void RagdollScript::Describe(TypeBuilder<RagdollScript>& b) {
    b.Field("anim", &RagdollScript::anim)
        .Field("colliders", &RagdollScript::colliders)
        .Field("joints", &RagdollScript::joints)
        .Field("rbs", &RagdollScript::rbs)
        .Field("mainRigidBody", &RagdollScript::mainRigidBody)
        .Field("mainCollider", &RagdollScript::mainCollider)
        .Field("checkPoint", &RagdollScript::checkPoint);
}

void RagdollScript::ToggleRagdoll(bool ragdollOn) {
    // Empty slots in the lists are skipped: a limb list edited by hand may have gaps.
    if (Animator* a = anim.get()) a->SetEnabled(!ragdollOn);
    for (auto& c : colliders)
        if (Collider3D* p = c.get()) p->SetEnabled(ragdollOn);
    for (auto& j : joints)
        if (HingeJoint3D* p = j.get()) p->SetEnablePreprocessing(ragdollOn);
    // Kinematic limbs ignore forces, so they are released only when the ragdoll goes on.
    for (auto& rb : rbs)
        if (RigidBody3D* p = rb.get()) p->SetKinematic(!ragdollOn);
    // Records the state asked for, even if some references were empty.
    ragdollActive = ragdollOn;
    if (RigidBody2D* body = mainRigidBody.get()) body->SetSimulated(!ragdollOn);
    if (Collider2D* c = mainCollider.get()) c->SetEnabled(!ragdollOn);
    // A loose astronaut stops spinning.
    if (CheckPoint* cp = checkPoint.get()) cp->SetEnabled(!ragdollOn);
}

}  // namespace zeph
