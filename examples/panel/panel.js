// The panel's buttons call the host; the host answers by running
// window.showAnswer(...) in this page.
window.showAnswer = function (which, text) {
  document.getElementById(which + "-answer").textContent = text;
};

document.getElementById("mel").onclick = function () {
  maya.mel("polySphere -name demoSphere;");
};
document.getElementById("python").onclick = function () {
  maya.python("answer_python()");
};
var callbackId = null;

document.getElementById("callback").onclick = function () {
  maya.call_python_callback(callbackId, [1, "a", true, [2, [3]]]);
};

// The host answers the ready call with the id of its callable and whether
// nobody is there to click (then the panel presses every button once).
window.startPanel = function (id, autoClick) {
  callbackId = id;
  if (autoClick) {
    ["mel", "python", "callback"].forEach(function (name) {
      document.getElementById(name).click();
    });
  }
};
// Calls that answer: the host lists its scene, and tells the panel what is
// selected.
var selected = [];

function showScene() {
  return maya.invoke("scene.list").then(function (objects) {
    var list = document.getElementById("scene");
    list.textContent = "";
    objects.forEach(function (object) {
      var item = document.createElement("li");
      item.textContent = object.name + " (" + object.type + ")";
      if (selected.indexOf(object.name) >= 0)
        item.className = "selected";
      list.appendChild(item);
    });
    console.log("scene: " + objects.length + " objects, selected: " +
                (selected.join(", ") || "none"));
  }, function (error) {
    console.error("scene.list failed: " + error.name + ": " + error.message);
  });
}

maya.on("selection", function (names) {
  selected = names;
  showScene();
});

maya.ready.then(function () {
  console.log("panel ready");
  showScene();
  maya.python("panel_ready()");
});
