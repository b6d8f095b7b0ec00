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
maya.python("panel_ready()");
