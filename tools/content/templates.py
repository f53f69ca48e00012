import json, os
root = '/work/main/content/templates'
os.makedirs(root, exist_ok=True)
def save(name, obj):
    with open(f'{root}/{name}.json', 'w') as f:
        json.dump({"version": 1, "root": obj}, f, indent=2)
        f.write('\n')

save('Projectile', {
  "id": "shot", "name": "Shot", "layer": "Shot",
  "components": [
    {"type": "RigidBody2D", "mass": 0.05, "gravityScale": 1, "linearDrag": 0.5,
     "//": "Light, so that the one-step launch force below gives it a brisk speed; a little gravity so a stream of shots droops."},
    {"type": "CircleCollider2D", "radius": 0.15, "bounciness": 0.3},
    {"type": "Projectile", "myColl": "shot", "myRB": "shot",
     "minDestroyRange": 0.05, "maxDestroyRange": 0.09,
     "// fuse": "0.05-0.09 s: the shot is 2.5-4.5 units out of the nozzle when it bursts, inside the reach below, so a hovering rocket gets every push.",
     "projectileSpeed": 125,
     "// projectileSpeed": "A force for one 0.02 s step on 0.05 mass: leaves at 50 units/s. A shot starts from rest, not with the rocket's speed, so it must be much faster than the rocket flies, or a fast rocket overtakes its own shots and their bursts push it on along its path whatever the sticks say.",
     "radius": 6.5,
     "// radius": "Reach of the burst: the farthest fuse plus what a rocket at full speed travels meanwhile.",
     "power": 4.0,
     "// power": "Impulse per burst. Two engines at one shot per 4 frames give 30 bursts/s = 120 units/s^2 of push: over the rocket's 98 near the ground (gravity scale 10 below altitude 4), so it lifts off heavily, and well over its 69 higher up, so it climbs steadily. One engine alone (60) only slows the fall and pushes sideways.",
     "layerMask": ["Rocket"], "obstacleMask": ["Obstacle"]},
    {"type": "ParticleEffect", "playOnAwake": True, "loop": True, "rate": 40, "lifetime": 0.2, "speed": 0.5,
     "startSize": 0.25, "endSize": 0.05, "startColor": [1, 0.9, 0.5, 1], "endColor": [1, 0.4, 0.1, 0]}
  ]})

save('Explosion', {
  "id": "blast", "name": "Blast", "layer": "Parts",
  "components": [
    {"type": "Explosion", "radius": 5, "power": 4, "layerMask": ["Parts"], "obstacleMask": ["Obstacle"],
     "// power": "Enough to throw the 0.3-mass parts a few units apart in the screen plane without flinging them off screen."},
    {"type": "ParticleEffect", "playOnAwake": True, "loop": False, "duration": 0.5, "rate": 200, "lifetime": 0.6,
     "speed": 8, "startSize": 0.8, "endSize": 0.1, "spread": 180,
     "startColor": [1, 0.85, 0.4, 1], "endColor": [0.6, 0.1, 0.0, 0]}
  ]})

save('Wreck', {
  "id": "wreck", "name": "Wreck",
  "components": [
    {"type": "ParticleEffect", "playOnAwake": True, "loop": True, "rate": 12, "lifetime": 2.5, "speed": 1.5,
     "startSize": 0.6, "endSize": 2.0, "spread": 25,
     "startColor": [0.25, 0.25, 0.25, 0.8], "endColor": [0.5, 0.5, 0.5, 0]}
  ]})

def limb(id_, pos, collider, mass=0.2, anchor=None):
    comps = [{"type": "RigidBody3D", "mass": mass, "isKinematic": True, "drag": 0.2, "angularDrag": 0.5}]
    c = dict(collider); c["enabled"] = False
    comps.append(c)
    if anchor is not None:
        comps.append({"type": "HingeJoint3D", "connectedBody": "torso", "anchor": anchor, "axis": [0, 0, 1],
                      "useLimits": True, "minAngle": -80, "maxAngle": 80, "enablePreprocessing": False})
    return {"id": id_, "layer": "Parts", "position": pos, "components": comps}

limbs = [
  limb("torso", [0, 0, 0], {"type": "BoxCollider3D", "size": [0.55, 0.7, 0.35]}, mass=0.6),
  limb("head", [0, 0.6, 0], {"type": "SphereCollider3D", "radius": 0.27}, anchor=[0, -0.27, 0]),
  limb("armL", [-0.42, 0.05, 0], {"type": "CapsuleCollider3D", "radius": 0.1, "height": 0.6, "direction": 1}, mass=0.1, anchor=[0, 0.3, 0]),
  limb("armR", [0.42, 0.05, 0], {"type": "CapsuleCollider3D", "radius": 0.1, "height": 0.6, "direction": 1}, mass=0.1, anchor=[0, 0.3, 0]),
  limb("legL", [-0.16, -0.7, 0], {"type": "CapsuleCollider3D", "radius": 0.12, "height": 0.7, "direction": 1}, mass=0.15, anchor=[0, 0.35, 0]),
  limb("legR", [0.16, -0.7, 0], {"type": "CapsuleCollider3D", "radius": 0.12, "height": 0.7, "direction": 1}, mass=0.15, anchor=[0, 0.35, 0]),
]
ids = [l["id"] for l in limbs]
save('CheckPoint', {
  "id": "checkpoint", "name": "CheckPoint", "tag": "Target", "layer": "Astronaut",
  "components": [
    {"type": "RigidBody2D", "mass": 0.5, "gravityScale": 0, "linearDrag": 1.5, "freezeRotation": True,
     "// physics": "Floats where it is placed; a rocket's hull bumping its solid core drifts it, and the drag brings it to rest again, so only a hard knock sends it to the ground."},
    {"type": "CircleCollider2D", "isTrigger": True, "radius": 2.2,
     "// radius": "The pickup area: generous, so that flying close is enough and the solid core below is rarely hit."},
    {"type": "CircleCollider2D", "radius": 0.35},
    {"type": "OffScreenTarget"},
    {"type": "CheckPoint", "col": "checkpoint@0", "targetScript": "checkpoint", "ragdoll": "body", "body": "body"}
  ],
  "children": [
    {"id": "body", "name": "Astronaut",
     "components": [
       {"type": "Animator", "states": ["Astronaut_Jump_Fall_Idle_Long"], "defaultState": "Astronaut_Jump_Fall_Idle_Long"},
       {"type": "RagdollScript", "anim": "body",
        "colliders": [i for i in ids], "joints": [i for i in ids if i != "torso"], "rbs": ids,
        "mainRigidBody": "checkpoint", "mainCollider": "checkpoint@1", "checkPoint": "checkpoint"}
     ],
     "children": limbs}
  ]})
print("ok")
