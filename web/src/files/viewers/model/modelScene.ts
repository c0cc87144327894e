// One scene set-up for the 3D viewer and its tiles: a WebGL renderer, orbit
// controls, three lights, the model fitted to the view. Models load only from
// their own bytes: a glTF that asks for anything beyond blob: or data: addresses
// is refused rather than fetched from wherever its author pointed it.
import {
  Box3, Color, DirectionalLight, DoubleSide, Group, HemisphereLight, LoadingManager, Material, Mesh, MeshStandardMaterial,
  PerspectiveCamera, Scene, Vector3, WebGLRenderer, type Object3D,
} from "three";
import { OrbitControls } from "three/addons/controls/OrbitControls.js";
import { GLTFLoader } from "three/addons/loaders/GLTFLoader.js";
import { STLLoader } from "three/addons/loaders/STLLoader.js";
import { failureSentence, ViewerFailure } from "../failure.js";
import { fetchLimited } from "../fetchLimited.js";

export const MODEL_LIMIT = 62_914_560;
export const MODEL_TOO_LARGE = "That model is over 60 MB, which is too big to show.";
export const NEEDS_EXTERNAL = "This model needs external files. Download it to view it locally.";
export const MODEL_FAILED = "That model could not be shown.";
const FOV = 40;

export type ModelKind = "stl" | "glb";

export interface SceneOptions {
  spin: boolean;
  interactive: boolean;
  credentials?: RequestCredentials;
  restricted?: boolean;
  onSize?(size: [number, number, number]): void;
  onState?(state: "ready" | "error", message?: string): void;
}

export interface SceneHandle {
  wire(on: boolean): void;
  spin(on: boolean): void;
  reset(): void;
  pause(paused: boolean): void;
  dispose(): void;
}

/** Camera distance that fits a model whose largest side is `largest`. */
export function fitDistance(largest: number): number {
  const half = largest > 0 ? largest / 2 : 1;
  return (half / Math.sin(((FOV / 2) * Math.PI) / 180)) * 1.15;
}

export function modelScene(container: HTMLElement, url: string, kind: ModelKind, options: SceneOptions): SceneHandle {
  const renderer = new WebGLRenderer({ antialias: true, alpha: true });
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
  renderer.setClearColor(new Color(0x000000), 0);
  container.appendChild(renderer.domElement);
  renderer.domElement.style.touchAction = options.interactive ? "none" : "auto";

  const scene = new Scene();
  const camera = new PerspectiveCamera(FOV, 1, 0.01, 1000);
  const controls = new OrbitControls(camera, renderer.domElement);
  controls.enableDamping = true;
  controls.enabled = options.interactive;
  controls.autoRotate = options.spin;
  controls.autoRotateSpeed = 1.4;

  scene.add(new HemisphereLight(0xffffff, 0x3a3944, 1.1));
  const key = new DirectionalLight(0xffffff, 1.6);
  key.position.set(3, 5, 4);
  const fill = new DirectionalLight(0xffffff, 0.5);
  fill.position.set(-4, -2, -3);
  scene.add(key, fill);

  const resize = () => {
    const w = Math.max(1, container.clientWidth);
    const h = Math.max(1, container.clientHeight);
    renderer.setSize(w, h, false);
    renderer.domElement.style.width = "100%";
    renderer.domElement.style.height = "100%";
    camera.aspect = w / h;
    camera.updateProjectionMatrix();
  };
  resize();
  const observer = new ResizeObserver(resize);
  observer.observe(container);

  let frame = 0;
  let paused = false;
  let disposed = false;
  const loop = () => {
    if (paused || disposed) return;
    controls.update();
    renderer.render(scene, camera);
    frame = requestAnimationFrame(loop);
  };
  loop();

  const abort = new AbortController();
  const fitted = { position: new Vector3(), target: new Vector3() };
  let model: Object3D | null = null;

  (async () => {
    const bytes = await fetchLimited(url, { limit: MODEL_LIMIT, tooLarge: MODEL_TOO_LARGE, credentials: options.credentials, restricted: options.restricted, signal: abort.signal });
    model = kind === "stl" ? stlModel(bytes) : await gltfModel(bytes);
    if (disposed) return;
    scene.add(model);
    const box = new Box3().setFromObject(model);
    const centre = box.getCenter(new Vector3());
    const size = box.getSize(new Vector3());
    model.position.sub(centre);
    const d = fitDistance(Math.max(size.x, size.y, size.z));
    camera.position.set(0.7 * d, 0.55 * d, 0.8 * d);
    camera.near = d / 100;
    camera.far = d * 100;
    camera.updateProjectionMatrix();
    controls.target.set(0, 0, 0);
    controls.update();
    fitted.position.copy(camera.position);
    options.onSize?.([size.x, size.y, size.z]);
    options.onState?.("ready");
  })().catch((e: unknown) => {
    if (disposed) return;
    options.onState?.("error", failureSentence(e, MODEL_FAILED));
  });

  const materials = () => {
    const all: Material[] = [];
    model?.traverse((o) => {
      const m = (o as Mesh).material;
      if (m) all.push(...(Array.isArray(m) ? m : [m]));
    });
    return all;
  };

  return {
    wire: (on) => materials().forEach((m) => ((m as MeshStandardMaterial).wireframe = on)),
    spin: (on) => (controls.autoRotate = on),
    reset: () => {
      camera.position.copy(fitted.position);
      controls.target.copy(fitted.target);
      controls.update();
    },
    pause: (p) => {
      if (p === paused) return;
      paused = p;
      if (!p) loop();
      else cancelAnimationFrame(frame);
    },
    dispose: () => {
      disposed = true;
      cancelAnimationFrame(frame);
      abort.abort();
      observer.disconnect();
      controls.dispose();
      model?.traverse((o) => {
        const mesh = o as Mesh;
        mesh.geometry?.dispose();
        const m = mesh.material;
        if (m) (Array.isArray(m) ? m : [m]).forEach((x) => x.dispose());
      });
      renderer.dispose();
      renderer.domElement.remove();
    },
  };
}

function stlModel(bytes: Uint8Array): Object3D {
  const geometry = new STLLoader().parse(bytes.slice().buffer);
  geometry.computeVertexNormals();
  const mesh = new Mesh(geometry, new MeshStandardMaterial({ color: 0xd9d6de, metalness: 0.15, roughness: 0.55, side: DoubleSide }));
  mesh.rotation.x = -Math.PI / 2;
  const group = new Group();
  group.add(mesh);
  return group;
}

function gltfModel(bytes: Uint8Array): Promise<Object3D> {
  let outside = false;
  const manager = new LoadingManager();
  manager.setURLModifier((address) => {
    if (/^(blob:|data:)/i.test(address)) return address;
    outside = true;
    // Never requested: an address nobody answers, and the load fails below.
    return "data:,";
  });
  const loader = new GLTFLoader(manager);
  return new Promise((resolve, reject) => {
    loader.parse(bytes.slice().buffer, "", (gltf) => {
      if (outside) return reject(new ViewerFailure(NEEDS_EXTERNAL));
      gltf.scene.traverse((o) => {
        const m = (o as Mesh).material;
        for (const mat of m ? (Array.isArray(m) ? m : [m]) : []) if ("color" in mat) mat.side = DoubleSide;
      });
      resolve(gltf.scene);
    }, (error) => reject(outside ? new ViewerFailure(NEEDS_EXTERNAL) : error));
  });
}
