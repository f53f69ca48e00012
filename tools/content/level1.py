import json
T = True; F = False
def label(id_, text, anchor, offset, size=(400, 80), font=48, color=None, active=True):
    c = {"type": "TextLabel", "text": text, "fontSize": font,
         "rect": {"anchor": list(anchor), "offset": list(offset), "size": list(size)}}
    if color: c["color"] = color
    o = {"id": id_, "layer": "UI", "components": [c]}
    if not active: o["active"] = False
    return o
def panel(id_, children=(), active=False, comps=()):
    o = {"id": id_, "layer": "UI", "children": list(children), "components": list(comps)}
    if not active: o["active"] = False
    return o
def animator(states, params=()):
    return {"type": "Animator", "states": list(states), "parameters": list(params)}

def engine(side, x):
    s = side
    return {"id": f"engine{s}", "position": [x, -0.2, -0.1],
            "children": [{"id": f"nozzle{s}", "position": [0, -0.6, 0], "rotation": -90,
                          "// rotation": "The shot leaves along the nozzle's local right axis: turned -90 degrees it points out of the engine's tail, so the burst lands behind the engine and pushes the rocket the way the stick points.",
                          "children": [{"id": f"flame{s}", "rotation": 90,
                                        "components": [{"type": "ParticleEffect", "rate": 60, "lifetime": 0.25, "speed": 6,
                                                        "startSize": 0.35, "endSize": 0.05, "spread": 12}]}]}]}

def part(id_, pos, size):
    return {"id": id_, "layer": "Parts", "position": pos,
            "components": [{"type": "RigidBody3D", "mass": 0.3, "isKinematic": T, "drag": 0.3, "angularDrag": 0.3},
                           {"type": "BoxCollider3D", "size": size}]}

rocket = {
  "id": "rocket", "name": "Rocket", "tag": "PlayerBody", "layer": "Rocket", "position": [0, 1.25, 0],
  "// position": "Resting on its legs: the pivot stands 1.25 above the ground, so the altitude reads 1 and the rocket has not 'flown' until it rises.",
  "components": [
    {"type": "RigidBody2D", "mass": 1, "linearDrag": 1.5, "angularDrag": 6, "gravityScale": 10,
     "// linearDrag": "Thick air: full thrust climbs at about 34 units/s and a free fall tops out near 46, speeds a thumb can follow; a released rocket does not drift for ever.",
     "// angularDrag": "The nose is steered by the controller, not by knocks: a bump's spin dies within a fraction of a second."},
    {"type": "BoxCollider2D", "size": [1.0, 1.6], "friction": 0.6,
     "// hull": "The hull: the only collider on the root, so each burst in reach pushes once, and the one that crashes on the ground."},
    {"type": "RocketController",
     "enginesRotSpeed": 540, "// enginesRotSpeed": "Engines follow the sticks within a sixth of a second for a half turn: responsive, yet a flick does not snap.",
     "rocketRotSpeed": 45, "// rocketRotSpeed": "The nose swings along the path at 45 deg/s while firing: it reads the flight, yet a short sideways hop does not tip the rocket over before landing.",
     "rocketDropSpeed": 60, "// rocketDropSpeed": "At most 60: the coasting turn then grows with the level (14 x level / 3 deg/s).",
     "myRigidBody": "rocket",
     "rEngineTransfrom": "engineR", "lEngineTransfrom": "engineL",
     "rEngineTransfromPoint": "nozzleR", "lEngineTransfromPoint": "nozzleL",
     "timeBetweenShotsL": 0.06, "timeBetweenShotsR": 0.06,
     "// timeBetweenShots": "At 60 frames a second a shot every fourth frame per engine; 500 shots a tank last about half a minute of firing.",
     "projectile": "Projectile",
     "rigidbodies": ["noseCone", "finL", "finR", "hullPlate"],
     "mainShadow": "shadow", "partShadows": ["shadowNose", "shadowFinL", "shadowFinR", "shadowPlate"],
     "deathParticles": ["deathFx"],
     "lEngineFx": "flameR", "rEngineFX": "flameL",
     "// flames": "The right button fires the right engine and plays the effect held as lEngineFx, so that field holds the right engine's flame.",
     "targetPrefab": "Wreck", "explostionPrefab": "Explosion"}
  ],
  "children": [
    {"id": "legL", "tag": "Player", "layer": "Rocket", "position": [-0.7, -1.0, 0],
     "components": [{"type": "BoxCollider2D", "size": [0.2, 0.5], "friction": 0.9}]},
    {"id": "legR", "tag": "Player", "layer": "Rocket", "position": [0.7, -1.0, 0],
     "components": [{"type": "BoxCollider2D", "size": [0.2, 0.5], "friction": 0.9}],
     "// legs": "Touch-down colliders reach 0.45 below the hull and stand wider than it: upright or tilted up to about 50 degrees they meet the ground first, and a hard landing does not tip the rocket over."},
    engine("L", -0.45), engine("R", 0.45),
    part("noseCone", [0, 0.95, 0], [0.6, 0.4, 0.6]),
    part("finL", [-0.55, -0.6, 0], [0.3, 0.5, 0.1]),
    part("finR", [0.55, -0.6, 0], [0.3, 0.5, 0.1]),
    part("hullPlate", [0, 0, 0.2], [0.9, 1.2, 0.1]),
    {"id": "deathFx", "components": [{"type": "ParticleEffect", "loop": F, "duration": 0.8, "rate": 150, "lifetime": 1.0,
                                      "speed": 5, "startSize": 0.7, "endSize": 0.1, "spread": 180,
                                      "startColor": [1, 0.6, 0.2, 1], "endColor": [0.2, 0.2, 0.2, 0]}]}
  ]}

# Shadows live on the ground line, outside the rocket, so they stay there when it climbs.
shadows = {"id": "shadows", "children": [
    {"id": "shadow", "position": [0, 0.02, 0]},
    {"id": "shadowNose", "active": F}, {"id": "shadowFinL", "active": F},
    {"id": "shadowFinR", "active": F}, {"id": "shadowPlate", "active": F}]}

def bot_engine(side, x):
    return {"id": f"rivalEngine{side}", "position": [x, -0.2, -0.1],
            "children": [{"id": f"rivalNozzle{side}", "position": [0, -0.6, 0], "rotation": -90}]}

rival = {
  "id": "rival", "name": "Rival", "tag": "Rival", "layer": "Rocket", "position": [-55, 20, 0], "rotation": -20,
  "// pose": "Hangs in the sky to the left, nose tilted towards the field; it sinks for the second before launch, then arcs across the field through the astronauts' band.",
  "components": [
    {"type": "RigidBody2D", "mass": 1, "linearDrag": 2, "angularDrag": 2, "gravityScale": 2,
     "// physics": "Lighter gravity and thick drag: the rival cruises at about 24 units/s, slow enough to be seen coming and dodged."},
    {"type": "BoxCollider2D", "size": [1.0, 1.6], "friction": 0.6},
    {"type": "BotRocketController", "enginesRotSpeed": 180, "rocketRotSpeed": 20, "myRigidBody": "rival",
     "// directions": "No stored engine directions: the engines stay in line with the body, whose nose follows its path, so the rival flies a long arc.",
     "rEngineTransfrom": "rivalEngineR", "lEngineTransfrom": "rivalEngineL",
     "rEngineTransfromPoint": "rivalNozzleR", "lEngineTransfromPoint": "rivalNozzleL",
     "fuelR": 40, "fuelL": 40, "timeBetweenShotsL": 0.12, "timeBetweenShotsR": 0.12,
     "// fuel": "A shot every eighth frame per engine for about five seconds: one pass across the field, then it falls out of the way.",
     "projectile": "Projectile"}
  ],
  "children": [
    {"id": "rivalLegL", "layer": "Rocket", "position": [-0.42, -1.0, 0], "components": [{"type": "BoxCollider2D", "size": [0.2, 0.5]}]},
    {"id": "rivalLegR", "layer": "Rocket", "position": [0.42, -1.0, 0], "components": [{"type": "BoxCollider2D", "size": [0.2, 0.5]}]},
    bot_engine("L", -0.45), bot_engine("R", 0.45)]}

ground = {
  "id": "ground", "name": "Ground", "layer": "Ground", "position": [0, 0, 0],
  "components": [
    {"type": "BoxCollider2D", "isTrigger": T, "size": [2000, 1.15], "offset": [0, -0.425],
     "// trigger": "From 1 below the ground line to 0.15 above it: the legs of a standing rocket reach into it, its hull (0.45 up) does not."},
    {"type": "Ground"}],
  "children": [
    {"id": "floor", "layer": "Ground", "position": [0, -5, 0],
     "components": [{"type": "BoxCollider2D", "size": [2000, 10], "friction": 0.8},
                    {"type": "BoxCollider3D", "size": [2000, 10, 40]}],
     "// floor": "The solid ground under the trigger, in both worlds: rockets stand on it, parts and limbs land on it."}]}

ui_children = [
  panel("levelTextUi", [label("levelText", "Level", (0.5, 0.8), (0, 0), (700, 120), 72)]),
  panel("hud", [
      label("altitudeText", "0", (0.1, 0.95), (120, 0), (240, 70)),
      label("scoreText", "0", (0.5, 0.95), (0, 0), (300, 70)),
      label("fpsText", "", (0.9, 0.98), (-80, 0), (240, 50), 32),
      label("myCheckPointsText", "0/0", (0.1, 0.9), (120, 0), (240, 60)),
      label("enemyCheckPointText", "0/0", (0.9, 0.9), (-120, 0), (240, 60), color=[1, 0.5, 0.4, 1]),
      {"id": "altitudeIcon", "layer": "UI", "components": [animator(["idle", "high"], ["high"]),
                                                            {"type": "Image", "rect": {"anchor": [0.1, 0.95], "offset": [20, 0], "size": [60, 60]}}]},
      {"id": "rocketImg", "layer": "UI", "components": [animator(["idle", "low"], ["low"]),
                                                         {"type": "Image", "rect": {"anchor": [0.5, 0.06], "size": [90, 90]}}]},
      {"id": "tankL", "layer": "UI", "components": [animator(["idle", "low"], ["low"]),
                                                     {"type": "Image", "rect": {"anchor": [0.4, 0.06], "size": [50, 140]}}]},
      {"id": "tankR", "layer": "UI", "components": [animator(["idle", "low"], ["low"]),
                                                     {"type": "Image", "rect": {"anchor": [0.6, 0.06], "size": [50, 140]}}]},
  ], active=T),
  panel("dangerUI", [label("dangerText", "", (0.5, 0.7), (0, 0), (800, 100), 56, color=[1, 0.3, 0.2, 1])]),
  panel("timeToLandUI", [label("landText", "", (0.5, 0.7), (0, 0), (800, 100), 56),
                         panel("landingArrow", [], active=T)]),
  panel("gameOverUI", [panel("winloseHolder", [
      panel("winUI", [label("winText", "", (0.5, 0.6), (0, 0), (800, 100), 64)]),
      panel("loseUI"), panel("drawUI")], active=T)]),
  panel("nameUI", [{"id": "playerNameField", "layer": "UI", "components": [{"type": "InputField", "characterLimit": 12}]}]),
  panel("rateUI"),
  panel("settingsUI", [
      {"id": "soundImg", "layer": "UI", "components": [{"type": "Image"}]},
      {"id": "musicImg", "layer": "UI", "components": [{"type": "Image"}]},
      label("soundText", "", (0.5, 0.55), (0, 0)), label("musicText", "", (0.5, 0.45), (0, 0))]),
  panel("tutorialUI", [
      panel("tutStep1"), panel("tutStep2"), panel("tutStep3"), panel("tutStep4"),
      panel("tutHolder", [], active=T, comps=[animator(["tutHolder"])])], active=T),
  panel("pausedBtn"),
]
ui = {"id": "ui", "name": "UI", "layer": "UI", "children": ui_children, "components": [{"type": "UIManager",
  "altitudeText": "altitudeText", "myCheckPointsText": "myCheckPointsText", "enemyCheckPointText": "enemyCheckPointText",
  "landText": "landText", "fpsText": "fpsText", "dangerText": "dangerText", "winText": "winText",
  "levelText": "levelText", "scoreText": "scoreText",
  "timeToLandUI": "timeToLandUI", "dangerUI": "dangerUI", "gameOverUI": "gameOverUI", "winUI": "winUI",
  "loseUI": "loseUI", "landingArrow": "landingArrow", "drawUI": "drawUI", "winloseHolder": "winloseHolder",
  "settingsUI": "settingsUI", "levelTextUi": "levelTextUi", "nameUI": "nameUI", "rateUI": "rateUI",
  "tutorialUI": "tutorialUI", "tutStep1": "tutStep1", "tutStep2": "tutStep2", "tutStep3": "tutStep3",
  "tutStep4": "tutStep4", "tutHolder": "tutHolder",
  "altAnim": "altitudeIcon", "rocketImgAnim": "rocketImg", "lTank": "tankL", "rTank": "tankR",
  "soundImg": "soundImg", "musicImg": "musicImg", "soundText": "soundText", "musicText": "musicText",
  "playeNameField": "playerNameField", "levelManager": "level", "pausedBtn": "pausedBtn"}]}

def source(id_, loop=F, volume=1):
    return {"id": id_, "components": [{"type": "AudioSource", "loop": loop, "volume": volume}]}
sound = {"id": "sound", "name": "SoundManager", "components": [{"type": "SoundManager",
  "efxSource": "efx", "playerEfxSource": "playerEfx", "musicSource": "music",
  "ambientSound": ["ambient1", "ambient2"], "buttonSound": "button", "rewardSound": "reward",
  "notice": "notice", "leadersSound": "leaders", "winSound": "win", "failSound": "fail",
  "manDieSound": "manDie", "pickupSound": "pickup", "flameSound": "flame"}],
  "children": [source("efx"), source("playerEfx", volume=0.7), source("music", loop=T, volume=0.5)]}

objects = [
  {"id": "progress", "name": "GlobalControl", "components": [{"type": "GlobalControl", "levelMusic": "music"}]},
  sound,
  {"id": "analytics", "name": "Analytics", "components": [{"type": "AnalyticsInit"}]},
  {"id": "level", "name": "LevelManager", "components": [{"type": "LevelManager",
     "groundLevel": "ground", "rocketLevel": "rocket", "uIManager": "ui", "rocketController": "rocket",
     "checkPointPrefab": "CheckPoint", "firstCheckPointPlacer": "placer"}]},
  {"id": "placer", "name": "CheckPointPlacer", "position": [0, 34, 0],
   "// position": "Level 0's astronaut floats at this height, within 20 units of the start; later ones from 24 to 64 up and 70 to either side, below the too-high line at 100."},
  ground, rocket, shadows, rival,
  {"id": "camera", "name": "Camera", "position": [0, 6, -20],
   "components": [{"type": "CameraControl", "offset": [0, 5, -20],
                   "// offset": "Looks a little above the rocket: there is more to see in the sky than in the ground."}]},
  ui,
]
with open('/work/main/content/scenes/Level1.json', 'w') as f:
    json.dump({"version": 1, "objects": objects}, f, indent=2)
    f.write('\n')
print('ok')
